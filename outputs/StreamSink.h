#pragma once

#include <cstdio>
#include <memory>

#include "EventSink.h"
#include "EventWriter.h"

// Events in one format on a stream (standard output), each flushed at once
// so that a pipe reader sees it when it happens. A write that fails (the
// reader of a pipe went away, a full disk) is remembered and nothing more
// is written: the caller stops reading keys no one will see.
class StreamSink : public EventSink {
 public:
  // A null stream takes nothing (a Windows service has no output).
  StreamSink(std::unique_ptr<EventWriter> writer, std::FILE* stream);
  void consume(const KeyEvent& event) override;

  // The errno of the first failed write; 0 while all went out.
  int error() const { return error_; }

 private:
  void put(const std::string& text);

  std::unique_ptr<EventWriter> writer_;
  std::FILE* stream_;
  int error_ = 0;
};
