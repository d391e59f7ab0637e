/*
 * Runs one key source from its start to its stop and hands the events to the sinks. run() moves
 * between read(), which polls, delivers and pauses, and awaitReturn(), which tries to start a lost
 * source again; ReaderLost leaves read() and is caught in run(). Source events pass through
 * deliver(), with its family filter, hold window, naming and gate. Door events join at hand(),
 * which gives an event its id and has it kept before a sink sees it.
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

void ReadLoop::tell(SourceState state) {
  for (EventSink* sink : sinks_) sink->sourceChanged(state);
}

bool ReadLoop::counts(std::uint8_t family) const {
  // With no families set, all count but the adapter's chip; with some set, only those do, and the
  // adapter's too if it is listed.
  return settings_.families.empty() ? family != kAdapterChipFamily : settings_.families.count(family) != 0;
}

void ReadLoop::deliver(KeyEvent event) {
  if (!counts(event.family)) return;
  // A key resting on the reader is one touch; a removal always counts, and
  // a touch after it is a new one.
  if (event.kind == EventKind::Removal) {
    hold_.release(event.keyId());
  } else if (!hold_.admit(event.keyId(), settings_.now())) {
    return;
  }
  if (const KeyBook* book = settings_.book ? settings_.book() : nullptr) {
    event.name = book->nameFor(W1Name(event));
  }
  // Asked after the hold window and the naming, so a key left resting does not ask again while the
  // window holds it, and the event already has its name from the book.
  if (settings_.gate != nullptr && event.kind == EventKind::Touch) settings_.gate->admit(event);
  hand(event);
}

// Given its id, kept, then handed to every sink.
void ReadLoop::hand(KeyEvent& event) {
  event.id = ids_.next();
  if (settings_.keeper != nullptr) settings_.keeper->keep(event);
  for (EventSink* sink : sinks_) sink->consume(event);
  ++written_;
}

// Only the family filter and the names apply to resting keys: they pass no hold window and no
// gate, get no id and do not raise written_.
void ReadLoop::tellResting(std::vector<KeyEvent> keys) {
  const KeyBook* book = settings_.book ? settings_.book() : nullptr;
  std::vector<KeyEvent> counted;
  for (KeyEvent& key : keys) {
    if (!counts(key.family)) continue;
    if (book != nullptr) key.name = book->nameFor(W1Name(key));
    counted.push_back(std::move(key));
  }
  Diagnostics::Info(source_.describe() + ": " + std::to_string(counted.size()) +
                    " key(s) rest on it at the start: present, not touched");
  for (EventSink* sink : sinks_) sink->resting(counted);
}

void ReadLoop::pause(const NextLook& next) {
  settings_.wait(next);
  // awaitReturn() pauses here too, so door events are still handed on while the source is away.
  if (settings_.doorEvents) {
    for (KeyEvent& event : settings_.doorEvents()) {
      if (done()) break;
      hand(event);
    }
  }
  if (settings_.bookChanged && settings_.bookChanged()) {
    for (EventSink* sink : sinks_) sink->bookChanged();
  }
}

// Reads until done or stopped; throws ReaderLost when the source goes.
void ReadLoop::read() {
  while (!stopping()) {
    std::vector<KeyEvent> events = source_.poll();
    // A server back (or away) is said before what it brought.
    if (source_.away() != away_) {
      away_ = !away_;
      tell(away_ ? SourceState::Lost : SourceState::Online);
    }
    if (auto resting = source_.takeResting()) tellResting(std::move(*resting));
    for (KeyEvent& event : events) {
      if (done()) break;
      deliver(std::move(event));
    }
    if (done()) return;
    pause(source_.next());
  }
}

bool ReadLoop::start(bool again) {
  try {
    source_.start();
  } catch (const ReaderError& error) {
    // Stopped after a failed start as well, so that the next try does not begin on a source left
    // half started.
    source_.stop();
    // Only the first start says why it failed; later tries fail without a line, or a long absence
    // would repeat it each time.
    if (!again) Diagnostics::Say(Diagnostics::Priority::Error, Explain(error));
    return false;
  }
  Diagnostics::Info(std::string(again ? "back: " : "") + source_.describe());
  // Matches the Online told next, so that read() reports only a later change.
  away_ = false;
  tell(SourceState::Online);
  return true;
}

// Said once: the source is away, and how often it is looked for.
void ReadLoop::awaitReturn() {
  Diagnostics::Warning("trying again every " + std::to_string(settings_.reconnect.count()) + " s");
  tell(SourceState::Lost);
  for (;;) {
    pause({Waitable(), settings_.reconnect});
    if (stopping() || start(true)) return;
  }
}

int ReadLoop::run() {
  const bool retry = settings_.reconnect.count() > 0;
  bool reading = start(false);
  // Nothing more to undo here: start() has already stopped the source and told the sinks no state.
  if (!reading && !retry) return 1;
  int exit = 0;
  while (!stopping() && !done()) {
    if (!reading) {
      awaitReturn();
      // awaitReturn() comes back on a stop as well as on a good start.
      reading = !stopping();
      continue;
    }
    try {
      read();
    } catch (const ReaderLost& lost) {
      source_.stop();
      Diagnostics::Say(Diagnostics::Priority::Error, Explain(lost));
      if (!retry) {
        exit = 1;
        break;
      }
      reading = false;
    }
  }
  // May follow a stop() already made in start() or after a loss, so a source must bear being
  // stopped twice.
  source_.stop();
  tell(SourceState::Offline);
  return exit;
}
