// Every event's id: the run's random 64-bit name and the event's number in
// the run, from 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "EventIds.h"

namespace {

TEST(EventIds, ARunsNameIsRandomInEachBitAndItsEventsCountFromOne) {
  EventIds ids;
  const std::string first = ids.next();
  ASSERT_EQ(first.size(), 18u);
  const std::string name = first.substr(0, 16);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_EQ(first.substr(16), "-1");
  EXPECT_EQ(ids.next(), name + "-2");
  EXPECT_EQ(ids.next(), name + "-3");
  // Each of the 64 bits is set in some names and clear in others: of 64
  // random names, all alike in one bit once in 2^63.
  std::uint64_t someSet = 0;
  std::uint64_t someClear = 0;
  for (int run = 0; run < 64; ++run) {
    const std::uint64_t bits = std::stoull(EventIds().next().substr(0, 16), nullptr, 16);
    someSet |= bits;
    someClear |= ~bits;
  }
  EXPECT_EQ(someSet, ~std::uint64_t{0});
  EXPECT_EQ(someClear, ~std::uint64_t{0});
}

}  // namespace
