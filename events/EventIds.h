#pragma once

#include <cstdint>
#include <string>

// Every event's id, the same wherever the event goes (standard output, the
// hook, the broker, the journal), so that a consumer can tell a repeat from
// a new touch: this run's random 64-bit name and the event's number in the
// run, "9c1e8b7d4a603f2a-17". Unique across restarts without any state on
// disk (two runs share a name once in 2^32 runs of a billion each).
class EventIds {
 public:
  EventIds();
  std::string next();

 private:
  std::string run_;
  std::uint64_t count_ = 0;
};
