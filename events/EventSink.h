#pragma once

#include <vector>

#include "KeyEvent.h"

// The state of the source events come from, as the sinks hear it.
enum class SourceState {
  Online,   // it reads
  Lost,     // its device or server is away, and it is looked for again
  Offline,  // reading has ended
};

// Where events go once they are read, named and held: standard output, the
// hook, the MQTT broker. A sink never knows which source an event came
// from, and never holds up the reading for long.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void consume(const KeyEvent& event) = 0;
  virtual void sourceChanged(SourceState /*state*/) {}
  // The key book was read again with no event: what a sink keeps of it
  // (the broker's announcements) follows now, not at the next touch.
  virtual void bookChanged() {}
  // The keys resting on a bus when reading started, named from the book:
  // present, not touched (no event). Said once, before any event of the
  // bus.
  virtual void resting(const std::vector<KeyEvent>& /*keys*/) {}
};
