#include "StreamSink.h"

StreamSink::StreamSink(std::unique_ptr<EventWriter> writer, std::FILE* stream)
    : writer_(std::move(writer)), stream_(stream) {
  Put(writer_->Header());
}

void StreamSink::Put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

void StreamSink::Consume(const KeyEvent& event) {
  Put(writer_->Write(event));
}
