/*
 * Carries key events from one source to the sinks until a stop or until enough is done. Run starts
 * the source and hands over to Read, which polls, delivers and waits; a ReaderLost thrown there
 * brings control back to Run, which ends or keeps trying to start again.
 */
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

void ReadLoop::Status(const std::string& status) {
  for (EventSink* sink : sinks_) sink->Status(status);
}

void ReadLoop::Deliver(KeyEvent event) {
  // A key resting on the reader is one touch; a removal always counts.
  if (event.event == "touch" && !hold_.Admit(event.KeyId(), HoldWindow::Clock::now())) {
    // A dropped touch gets no name, reaches no sink and is not counted in written_.
    return;
  }
  if (settings_.book) {
    event.name = settings_.book->NameFor(W1Name(event));
  }
  for (EventSink* sink : sinks_) sink->Consume(event);
  ++written_;
}

// Reads until done or stopped; throws ReaderLost when the source goes.
void ReadLoop::Read() {
  while (!settings_.stopRequested()) {
    for (KeyEvent& event : source_.Poll()) {
      // Checked before each event, so the rest of a batch is dropped once enough is done.
      if (Done()) break;
      Deliver(std::move(event));
    }
    if (Done()) return;
    settings_.wait(source_.Interval());
  }
}

bool ReadLoop::Start(bool again) {
  try {
    source_.Start();
  } catch (const ReaderError& error) {
    // Stops the source even after a failed start, so the next try begins from a stopped one.
    source_.Stop();
    if (!again) Diagnostics::Error(Explain(error));
    return false;
  }
  Diagnostics::Info(std::string("kestrova-read: ") + (again ? "back: " : "") + source_.Describe());
  Status("online");
  return true;
}

int ReadLoop::Run() {
  // A reconnect time of zero means no retry: the first failure ends with 1.
  const bool retry = settings_.reconnect.count() > 0;
  bool reading = Start(false);
  if (!reading && !retry) return 1;
  while (!settings_.stopRequested() && !Done()) {
    if (!reading) {
      // Said once: the source is away, and how often it is looked for.
      Diagnostics::Warning("kestrova-read: trying again every " + std::to_string(settings_.reconnect.count()) +
                           " s");
      Status("lost");
      while (!reading && !settings_.stopRequested()) {
        settings_.wait(settings_.reconnect);
        // The wait may have ended because of a stop, so that is asked again before the source is
        // started.
        reading = !settings_.stopRequested() && Start(true);
      }
      continue;
    }
    try {
      Read();
    } catch (const ReaderLost& lost) {
      source_.Stop();
      Diagnostics::Error(Explain(lost));
      if (!retry) return 1;
      reading = false;
    }
  }
  // May follow an earlier Stop, when a stop was requested while the source was away.
  source_.Stop();
  return 0;
}
