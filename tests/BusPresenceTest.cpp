// A bus's listings, one after another, against the touches and removals
// they stand for; and the hold window's memory of keys, bounded however
// many keys come by.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "BusPresence.h"
#include "HoldWindow.h"

namespace {

using namespace std::chrono_literals;

std::map<std::string, KeyEvent> Listing(std::initializer_list<const char*> names) {
  std::map<std::string, KeyEvent> listed;
  for (const char* name : names) listed.emplace(name, *KeyFromW1Name(name));
  return listed;
}

// "+name" a touch, "-name" a removal, in the order given.
std::vector<std::string> Said(const std::vector<KeyEvent>& events) {
  std::vector<std::string> said;
  for (const KeyEvent& e : events) said.push_back((e.kind == EventKind::Touch ? "+" : "-") + W1Name(e));
  return said;
}

TEST(BusPresence, EachListingGivesItsTouchesAndRemovalsRemovalsFirst) {
  const char* a = "01-0000016b8e22";
  const char* b = "01-000000a1b2c3";
  const char* c = "0c-000000a1b2c3";
  const struct {
    std::map<std::string, KeyEvent> listed;
    std::vector<std::string> said;
  } steps[] = {
      {Listing({}), {}},
      {Listing({a}), {std::string("+") + a}},
      {Listing({a}), {}},  // still there: nothing
      {Listing({a, b}), {std::string("+") + b}},
      {Listing({b, c}), {std::string("-") + a, std::string("+") + c}},
      {Listing({}), {std::string("-") + b, std::string("-") + c}},
      {Listing({a}), {std::string("+") + a}},  // back again: a new touch
  };
  BusPresence presence;
  int step = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(Said(presence.update(s.listed)), s.said) << "step " << step++;
    for (const auto& [name, event] : s.listed) EXPECT_TRUE(presence.knows(name)) << name;
  }
  EXPECT_FALSE(presence.knows(b));
}

TEST(HoldWindow, RemembersOnlyTheKeysAWindowCanStillNeed) {
  HoldWindow hold(1000ms);
  HoldWindow::Clock::time_point now{};
  std::size_t most = 0;
  for (int i = 0; i < 5000; ++i) {
    now += 500ms;
    ASSERT_TRUE(hold.admit("key-" + std::to_string(i), now));
    most = std::max(most, hold.remembered());
  }
  // Every key was a new touch; those past their window went from memory
  // once there were 256.
  EXPECT_EQ(most, 256u);
  // A key still within its window is still the same touch.
  EXPECT_FALSE(hold.admit("key-4999", now + 999ms));
}

}  // namespace
