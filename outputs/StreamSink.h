#pragma once

#include <cstdio>
#include <memory>

#include "EventSink.h"
#include "EventWriter.h"

// Events in one format on a stream (standard output), each flushed at once
// so that a pipe reader sees it when it happens.
class StreamSink : public EventSink {
 public:
  StreamSink(std::unique_ptr<EventWriter> writer, std::FILE* stream);
  void Consume(const KeyEvent& event) override;

 private:
  void Put(const std::string& text);

  std::unique_ptr<EventWriter> writer_;
  std::FILE* stream_;
};
