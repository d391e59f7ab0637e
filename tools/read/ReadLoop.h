#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "EventSink.h"
#include "HoldWindow.h"
#include "KeyBook.h"
#include "KeySource.h"

struct ReadLoopSettings {
  long count = 0;  // events to write before stopping; 0 reads until stopped
  std::chrono::milliseconds hold{0};
  const KeyBook* book = nullptr;
  std::function<bool()> stopRequested;
  std::function<void(std::chrono::milliseconds)> wait;
};

// Reads a started source until `count` events were written or a stop is
// asked: each event named from the book, touches of a resting key held to
// one, then handed to every sink. Throws ReaderLost when the source goes.
class ReadLoop {
 public:
  ReadLoop(KeySource& source, std::vector<EventSink*> sinks, ReadLoopSettings settings);

  // True when it ended because `count` events were written.
  bool Run();

 private:
  void Deliver(KeyEvent event);

  KeySource& source_;
  std::vector<EventSink*> sinks_;
  ReadLoopSettings settings_;
  HoldWindow hold_;
  long written_ = 0;
};
