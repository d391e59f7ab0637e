#pragma once

#include "KeyEvent.h"

// What the read loop hands each touch to after it is named and held, and
// before it is kept or handed to any sink: the door, which judges it, sets
// event.access and drives its lock on the spot.
class EventGate {
 public:
  virtual ~EventGate() = default;
  virtual void admit(KeyEvent& event) = 0;
};
