#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "KeyEvent.h"

// Whether an event is news when it goes out: a touch published later than
// `fresh` after it happened (the broker was away, the journal replays it
// after a restart) is late. It is delivered all the same, for the record,
// but marked, so that nothing takes it for a touch now and opens a door
// with nobody there. A time further than `fresh` ahead of the clock is late
// too: such a time proves nothing about now.
class Freshness {
 public:
  using Clock = KeyEvent::Clock;
  static constexpr std::chrono::seconds kFresh{10};

  explicit Freshness(std::chrono::seconds fresh = kFresh, std::function<Clock::time_point()> now = &Clock::now)
      : fresh_(fresh), now_(std::move(now)) {}

  bool late(Clock::time_point happened) const;
  // An event's record as it goes out now: as it is when fresh; when late
  // (or its time does not read), with "late":true added at its end.
  std::string asPublished(const std::string& record) const;

  std::chrono::seconds fresh() const { return fresh_; }

 private:
  std::chrono::seconds fresh_;
  std::function<Clock::time_point()> now_;
};

// The time a record's "time" field names (IsoLocalTime's form, its UTC
// offset included), or none when the record holds no such time.
std::optional<KeyEvent::Clock::time_point> RecordTime(const std::string& record);
