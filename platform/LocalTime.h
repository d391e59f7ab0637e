#pragma once

#include <ctime>

// The local time of a moment, with its distance from UTC, as the system's
// time zone (TZ) says.
struct LocalTime {
  std::tm fields{};
  int utcOffsetMinutes = 0;
};

LocalTime LocalTimeAt(std::time_t seconds);
