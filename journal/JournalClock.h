#pragma once

#include <cstdint>
#include <string>

#include "Sqlite.h"

// Age in a journal counts from when an event was kept on this machine, by
// the wall clock of that moment. A wall clock that jumps (set back or
// forward by hand, a board without a battery that boots at an old date and
// is put right later) is no reason to delete: a jump seen between two looks
// at the clock on the same boot (the wall moved further or less far than
// the time since boot did) is written down as a shift for the events the
// clock of before stamped, so that their age counts by the clock of now:
// the time that truly went by. Across a reboot the stamps are all there is.
struct ClockReading {
  std::string boot;       // this boot's id; empty where the system has none
  std::int64_t upMs = 0;  // time since boot, which no one sets
  std::int64_t wallMs = 0;
};

// The system's clocks now.
ClockReading ReadClock();

// The table of shifts, in the journal's own schema.
extern const char kClockSchema[];

// Compares `now` with the last look written in the journal, writes down a
// jump as a shift for the events the clock of before stamped, and
// writes `now` as the last look. Returns the jump it wrote down (0 for
// none).
std::int64_t NoteClock(Sqlite::Database& db, const ClockReading& now);

// The first event (by seq) kept no longer ago than `cutoffMs`, counting the
// shifts; one past the last event when every one is older. Age removes only
// what comes before it: an event kept after a younger one stays.
std::int64_t FirstYoung(Sqlite::Database& db, std::int64_t cutoffMs);

// The newest event's time kept, counting the shifts; 0 when there is none.
std::int64_t NewestKept(Sqlite::Database& db);
