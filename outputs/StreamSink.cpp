/*
 * Writes the writer's header once and then each event as text, until a write fails.
 */
#include "StreamSink.h"

#include <cerrno>

#include "ConsoleText.h"

StreamSink::StreamSink(std::unique_ptr<EventWriter> writer, std::FILE* stream)
    : writer_(std::move(writer)), stream_(stream) {
  put(writer_->header());
}

void StreamSink::put(const std::string& text) {
  if (error_ != 0 || stream_ == nullptr) return;
  // A console shows names beyond ASCII only when written to as one.
  if (WriteToConsole(stream_, text)) return;
  // Cleared so that an old errno is not taken for this failure; EIO covers a failure that sets
  // none.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
  if (std::fflush(stream_) != 0 || !written) {
    error_ = errno != 0 ? errno : EIO;
  }
}

void StreamSink::consume(const KeyEvent& event) {
  put(writer_->write(event));
}
