// --since takes every day a month has and none after it, leap years too.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Since.h"
#include "TestSystem.h"

namespace {

constexpr std::int64_t kDayMs = 86400000;

TEST(Since, EveryMonthHasItsOwnLastDay) {
  TestSystem::UseZone("UTC0");
  const std::int64_t now = 1797312031123;
  const struct {
    const char* last;       // the month's last day: taken
    const char* pastLast;   // the day after it in the same month: refused
    const char* nextFirst;  // a day after `last`
  } months[] = {
      {"2026-01-31", "2026-01-32", "2026-02-01"}, {"2026-02-28", "2026-02-29", "2026-03-01"},
      {"2026-03-31", "2026-03-32", "2026-04-01"}, {"2026-04-30", "2026-04-31", "2026-05-01"},
      {"2026-05-31", "2026-05-32", "2026-06-01"}, {"2026-06-30", "2026-06-31", "2026-07-01"},
      {"2026-07-31", "2026-07-32", "2026-08-01"}, {"2026-08-31", "2026-08-32", "2026-09-01"},
      {"2026-09-30", "2026-09-31", "2026-10-01"}, {"2026-10-31", "2026-10-32", "2026-11-01"},
      {"2026-11-30", "2026-11-31", "2026-12-01"}, {"2026-12-31", "2026-12-32", "2027-01-01"},
      {"2028-02-29", "2028-02-30", "2028-03-01"},  // divisible by 4
      {"2000-02-29", "2000-02-30", "2000-03-01"},  // by 400
      {"2100-02-28", "2100-02-29", "2100-03-01"},  // by 100 only
  };
  for (const auto& m : months) {
    SCOPED_TRACE(m.last);
    // A 32-bit time_t (armhf) ends in January 2038: local times past it
    // cannot be made there.
    if (sizeof(std::time_t) < 8 && std::string(m.last) >= "2038") continue;
    const auto last = ParseSince(m.last, now);
    const auto next = ParseSince(m.nextFirst, now);
    ASSERT_TRUE(last);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next - *last, kDayMs);
    EXPECT_EQ(ParseSince(m.pastLast, now), std::nullopt);
  }
  for (const char* early : {"2026-01-29", "2026-01-30", "1970-01-01"}) EXPECT_TRUE(ParseSince(early, now)) << early;
  EXPECT_EQ(ParseSince("1970-01-01", now), 0);
  EXPECT_EQ(ParseSince("1969-12-31", now), std::nullopt);
}

}  // namespace
