// The one wait of every program, the same on each system: what is ready
// ends it and says which, the time ends it otherwise, and a wake-up raised
// from another thread stays raised for every wait after it.
#include <gtest/gtest.h>

#include <thread>

#include "WakeUp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Wait, AWakeUpFromAnotherThreadEndsTheWaitAndStaysRaised) {
  WakeUp quiet;
  WakeUp wake;
  EXPECT_FALSE(wake.raised());
  std::thread raiser([&wake] {
    std::this_thread::sleep_for(50ms);
    wake.raise();
  });
  const auto start = Clock::now();
  // Nothing else ends it: no time limit, the quiet one never raised.
  EXPECT_EQ(WaitForAny({quiet.waitable(), Waitable(), wake.waitable()}, std::nullopt), 2);
  raiser.join();
  EXPECT_GE(Clock::now() - start, 40ms);
  EXPECT_TRUE(wake.raised());
  EXPECT_EQ(WaitForAny({wake.waitable()}, 0ms), 0);
  wake.raise();  // twice is once
  EXPECT_TRUE(IsReady(wake.waitable()));
  EXPECT_FALSE(IsReady(quiet.waitable()));
}

TEST(Wait, TheTimeEndsAWaitOnNothingReadyOrOnNothingAtAll) {
  WakeUp quiet;
  for (const auto& what : {std::initializer_list<Waitable>{quiet.waitable()}, std::initializer_list<Waitable>{}}) {
    const auto start = Clock::now();
    EXPECT_EQ(WaitForAny(what, 60ms), -1);
    EXPECT_GE(Clock::now() - start, 55ms);
  }
  EXPECT_FALSE(IsReady(Waitable()));
}

}  // namespace
