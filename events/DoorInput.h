#pragma once

#include <string>

#include "Waitable.h"

// One input of the door: its exit button or its contact, a line whose edges
// are waited on (never polled). Active is pressed, or open.
class DoorInput {
 public:
  enum class Level { Inactive, Active };
  // What a look at the line found: no edge, an edge (the level after it),
  // or the line gone (closed, errorText() set).
  enum class Look { Nothing, Changed, Lost };

  virtual ~DoorInput() = default;

  // Takes the line; false with errorText() set.
  virtual bool open() = 0;
  virtual bool isOpen() const = 0;
  // Ready when an edge waits to be taken.
  virtual Waitable waitable() const = 0;
  // Takes the first edge that waits; *level is the level after it (or the
  // line's level now, with Look::Nothing). Never waits.
  virtual Look take(Level* level) = 0;
  virtual void close() = 0;

  virtual std::string describe() const = 0;
  virtual std::string errorText() const = 0;
};
