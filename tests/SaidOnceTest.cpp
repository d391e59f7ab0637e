// Said once for each cause, and what comes from outside at most once a
// period with a count.
#include <gtest/gtest.h>

#include "SaidOnce.h"

namespace {

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A cause said once while it holds; another cause, or the same after it
// cleared, said again; the clearing said only when a cause stood.
TEST(SaidOnce, EachCauseIsSaidOnceUntilItChangesOrClears) {
  testing::internal::CaptureStderr();
  SaidOnce said;
  said.clear("cleared before any cause");
  for (int i = 0; i < 5; ++i) said.say("full", "disk full");
  EXPECT_TRUE(said.standing());
  said.say("gone", "disk gone");
  said.say("full", "disk full");
  said.clear("works again");
  said.clear("works again");
  EXPECT_FALSE(said.standing());
  said.say("full", "disk full");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "disk full\ndisk gone\ndisk full\nworks again\ndisk full\n");

  // Several causes at once, each said once, the oldest forgotten past the
  // number remembered.
  testing::internal::CaptureStderr();
  SaidOnce several(Diagnostics::Priority::Warning, 2);
  for (int i = 0; i < 3; ++i) {
    several.say("large", "too large");
    several.say("denied", "not authorized");
  }
  several.say("quota", "quota exceeded");
  several.say("large", "too large");
  several.clear("taken again");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "too large\nnot authorized\nquota exceeded\ntoo large\ntaken again\n");
}

// The first at once, the rest of the period counted with the next one
// said, and what is left at the end said with its count.
TEST(SaidSeldom, OutsideTextIsSaidOnceAPeriodWithACount) {
  testing::internal::CaptureStderr();
  {
    SaidSeldom said(1min);
    const auto start = SaidSeldom::Clock::now();
    for (int i = 0; i < 1000; ++i) said.say("junk " + std::to_string(i), start + i * 10ms);  // 10 s of it
    said.say("junk late", start + 61s);
    said.say("junk after", start + 62s);
    said.say("junk last", start + 63s);
  }
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(text, "\n"), 3u) << text;
  EXPECT_EQ(text,
            "junk 0\n"
            "junk late (and 999 more like it since the last such line)\n"
            "junk last (and 1 more like it since the last such line)\n");
}

}  // namespace
