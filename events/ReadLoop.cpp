#include "ReadLoop.h"

#include "Diagnostics.h"
#include "ReaderError.h"

namespace {

std::string Explain(const ReaderError& error) {
  return error.reason().empty() ? error.what() : std::string(error.what()) + ": " + error.reason();
}

}  // namespace

ReadLoop::ReadLoop(KeySource& source, std::vector<EventSink*> sinks, ReadLoopSettings settings)
    : source_(source), sinks_(std::move(sinks)), settings_(std::move(settings)), hold_(settings_.hold) {}

void ReadLoop::Tell(SourceState state) {
  for (EventSink* sink : sinks_) sink->SourceChanged(state);
}

void ReadLoop::Deliver(KeyEvent event) {
  // A key resting on the reader is one touch; a removal always counts.
  if (event.kind == EventKind::Touch && !hold_.Admit(event.KeyId(), settings_.now())) {
    return;
  }
  if (const KeyBook* book = settings_.book ? settings_.book() : nullptr) {
    event.name = book->NameFor(W1Name(event));
  }
  for (EventSink* sink : sinks_) sink->Consume(event);
  ++written_;
}

// Reads until done or stopped; throws ReaderLost when the source goes.
void ReadLoop::Read() {
  while (!Stopping()) {
    for (KeyEvent& event : source_.Poll()) {
      if (Done()) break;
      Deliver(std::move(event));
    }
    if (Done()) return;
    settings_.wait(source_.Next());
  }
}

bool ReadLoop::Start(bool again) {
  try {
    source_.Start();
  } catch (const ReaderError& error) {
    source_.Stop();
    if (!again) Diagnostics::Say(Diagnostics::Priority::Error, Explain(error));
    return false;
  }
  Diagnostics::Info(std::string(again ? "back: " : "") + source_.Describe());
  Tell(SourceState::Online);
  return true;
}

// Said once: the source is away, and how often it is looked for.
void ReadLoop::AwaitReturn() {
  Diagnostics::Warning("trying again every " + std::to_string(settings_.reconnect.count()) + " s");
  Tell(SourceState::Lost);
  for (;;) {
    settings_.wait({-1, settings_.reconnect});
    if (Stopping() || Start(true)) return;
  }
}

int ReadLoop::Run() {
  const bool retry = settings_.reconnect.count() > 0;
  bool reading = Start(false);
  if (!reading && !retry) return 1;
  int exit = 0;
  while (!Stopping() && !Done()) {
    if (!reading) {
      AwaitReturn();
      reading = !Stopping();
      continue;
    }
    try {
      Read();
    } catch (const ReaderLost& lost) {
      source_.Stop();
      Diagnostics::Say(Diagnostics::Priority::Error, Explain(lost));
      if (!retry) {
        exit = 1;
        break;
      }
      reading = false;
    }
  }
  source_.Stop();
  Tell(SourceState::Offline);
  return exit;
}
