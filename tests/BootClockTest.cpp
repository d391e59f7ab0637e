// The boot's identity and the time since it, as the journal's clock reads
// them: one boot while the program runs, and time that only goes forward
// at the pace of the steady clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BootClock.h"

TEST(BootClockTest, OneBootWhoseTimeGoesOnWithTheSteadyClock) {
  const auto steadyBefore = std::chrono::steady_clock::now();
  const BootReading first = ReadBoot();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time that must pass for the clocks to move
  const BootReading second = ReadBoot();
  const auto steadyMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steadyBefore).count();
  ASSERT_FALSE(first.boot.empty());
  EXPECT_EQ(first.boot, second.boot);
  EXPECT_GT(first.upMs, 0);
  // /proc/uptime has hundredths; the tick count about 16 ms steps.
  EXPECT_GE(second.upMs - first.upMs, 150);
  EXPECT_LE(second.upMs - first.upMs, steadyMs + 50);
}
