#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <vector>

#include "EventGate.h"
#include "EventIds.h"
#include "EventKeeper.h"
#include "EventSink.h"
#include "HoldWindow.h"
#include "KeyBook.h"
#include "KeySource.h"

// The family of the ID chip a DS9490R carries on its own bus.
constexpr std::uint8_t kAdapterChipFamily = 0x81;

struct ReadLoopSettings {
  long count = 0;  // events to write before stopping; 0 reads until stopped
  std::chrono::milliseconds hold{0};
  // The device families that count: only these; when empty, every family
  // but the adapter's own ID chip (kAdapterChipFamily), which is no key.
  std::set<std::uint8_t> families;
  // Names the events' keys; may be null, and may change between events.
  std::function<const KeyBook*()> book;
  // Asked after every wait (which also wakes when the book's file changes):
  // true when the book was read again, and every sink then hears it with
  // no event. May be null.
  std::function<bool()> bookChanged;
  // 0: a source that cannot be opened or goes away ends the loop; else it
  // is tried again this often.
  std::chrono::seconds reconnect{0};
  std::function<bool()> stopRequested;
  // Waits for what the source looks at, the time, or a stop, whichever
  // comes first.
  std::function<void(const NextLook&)> wait;
  std::function<HoldWindow::Clock::time_point()> now = &HoldWindow::Clock::now;
  // Keeps each event before any sink sees it (the journal); may be null.
  EventKeeper* keeper = nullptr;
  // Judges each touch once it is named and held, before it is kept or
  // handed on (the door); may be null.
  EventGate* gate = nullptr;
  // Events of the door's own (its exit button, its contact), taken after
  // every wait, which they also end: kept and handed on as touches are,
  // with no hold and no gate. May be null.
  std::function<std::vector<KeyEvent>()> doorEvents;
};

// Starts a source and reads it until `count` events were written or a stop
// is asked: each event named from the book, touches of a resting key held
// to one, each touch through the gate, given its id, kept, then handed to
// every sink. The sinks hear the
// source's state: online once it reads, lost while it is away (with
// `reconnect`), and offline at the end.
class ReadLoop {
 public:
  ReadLoop(KeySource& source, std::vector<EventSink*> sinks, ReadLoopSettings settings);

  // The exit code: 0 when it ended as asked, 1 when the source could not
  // be read (and is not tried again).
  int run();

 private:
  bool start(bool again);
  void read();
  void awaitReturn();
  void pause(const NextLook& next);
  void deliver(KeyEvent event);
  void hand(KeyEvent& event);
  void tellResting(std::vector<KeyEvent> keys);
  void tell(SourceState state);
  bool counts(std::uint8_t family) const;
  bool done() const { return settings_.count != 0 && written_ >= settings_.count; }
  bool stopping() const { return settings_.stopRequested(); }

  KeySource& source_;
  std::vector<EventSink*> sinks_;
  ReadLoopSettings settings_;
  HoldWindow hold_;
  EventIds ids_;
  long written_ = 0;
  bool away_ = false;
};
