#include "ReadLoop.h"

ReadLoop::ReadLoop(KeySource& source, std::vector<EventSink*> sinks, ReadLoopSettings settings)
    : source_(source), sinks_(std::move(sinks)), settings_(std::move(settings)), hold_(settings_.hold) {}

void ReadLoop::Deliver(KeyEvent event) {
  // A key resting on the reader is one touch; a removal always counts.
  if (event.event == "touch" && !hold_.Admit(event.KeyId(), HoldWindow::Clock::now())) {
    return;
  }
  if (settings_.book) {
    event.name = settings_.book->NameFor(W1Name(event));
  }
  for (EventSink* sink : sinks_) {
    sink->Consume(event);
  }
  ++written_;
}

bool ReadLoop::Run() {
  const auto done = [this] { return settings_.count != 0 && written_ >= settings_.count; };
  while (!settings_.stopRequested()) {
    for (KeyEvent& event : source_.Poll()) {
      if (done()) break;
      Deliver(std::move(event));
    }
    if (done()) return true;
    settings_.wait(source_.Interval());
  }
  return false;
}
