// The door's timing against a lock of the test's own, which records every
// state it is driven to with the time: a grant releases it at once, a
// release ends by the door's own timer, a grant extends it, a denial never
// touches it, a stop and a failing lock leave it locked.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Door.h"

namespace {

using namespace std::chrono_literals;
using Clock = Door::Clock;

struct Driven {
  LockState state;
  Clock::time_point at;
};

class RecordingLock : public DoorLock {
 public:
  bool open() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++opens;
    if (refuseOpen) return false;
    open_ = true;
    record(LockState::Locked);
    return true;
  }
  bool isOpen() const override { return open_; }
  bool drive(LockState state) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (failDrives > 0) {
      --failDrives;
      open_ = false;
      return false;
    }
    record(state);
    return true;
  }
  void close() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (open_) record(LockState::Locked);
    open_ = false;
  }
  std::string describe() const override { return "test lock"; }
  std::string errorText() const override { return "the test says no"; }

  // Waits until `count` states were driven (10 s at most).
  std::vector<Driven> await(std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, 10s, [&] { return driven_.size() >= count; });
    return driven_;
  }
  std::vector<Driven> driven() {
    std::lock_guard<std::mutex> hold(mutex_);
    return driven_;
  }

  bool refuseOpen = false;
  int failDrives = 0;
  int opens = 0;

 private:
  void record(LockState state) {
    driven_.push_back({state, Clock::now()});
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Driven> driven_;
  bool open_ = false;
};

AccessVerdict Grant(const KeyEvent&, KeyEvent::Clock::time_point) {
  return {Access::Granted, AccessReason::None};
}
AccessVerdict Deny(const KeyEvent&, KeyEvent::Clock::time_point) {
  return {Access::Denied, AccessReason::Unknown};
}

KeyEvent Touch() {
  KeyEvent event;
  event.time = KeyEvent::Clock::now();
  event.family = 0x01;
  return event;
}

Door::Settings Open(std::chrono::milliseconds open) {
  Door::Settings settings;
  settings.open = open;
  return settings;
}

TEST(Door, AGrantReleasesAtOnceAndTheDoorsTimerLocksAfterTheSetTime) {
  RecordingLock lock;
  Door door(lock, &Grant, Open(200ms));
  std::string error;
  ASSERT_TRUE(door.start(&error)) << error;
  const Clock::time_point touched = Clock::now();
  EXPECT_EQ(door.decide(Touch()).access, Access::Granted);
  // Released before decide() returned: before the event goes anywhere.
  ASSERT_EQ(lock.driven().size(), 2u);
  EXPECT_EQ(lock.driven()[1].state, LockState::Released);
  const std::vector<Driven> driven = lock.await(3);
  ASSERT_EQ(driven.size(), 3u);
  EXPECT_EQ(driven[0].state, LockState::Locked);  // at start
  EXPECT_EQ(driven[2].state, LockState::Locked);
  EXPECT_GE(driven[2].at - touched, 200ms);
  EXPECT_FALSE(door.released());
}

TEST(Door, ADeniedTouchNeverTouchesTheLock) {
  RecordingLock lock;
  Door door(lock, &Deny, Open(200ms));
  std::string error;
  ASSERT_TRUE(door.start(&error)) << error;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(door.decide(Touch()).reason, AccessReason::Unknown);
  door.stop();
  const std::vector<Driven> driven = lock.driven();
  ASSERT_EQ(driven.size(), 2u);  // locked at start and at stop, nothing else
  EXPECT_EQ(driven[0].state, LockState::Locked);
  EXPECT_EQ(driven[1].state, LockState::Locked);
}

TEST(Door, AGrantDuringAReleaseExtendsItFromTheSecondGrant) {
  RecordingLock lock;
  Door door(lock, &Grant, Open(300ms));
  std::string error;
  ASSERT_TRUE(door.start(&error)) << error;
  door.decide(Touch());
  // The second grant once the first has run a while, whatever the time.
  while (Clock::now() - lock.driven()[1].at < 100ms && door.released()) std::this_thread::yield();
  ASSERT_TRUE(door.released()) << "this machine is too slow to see an extension";
  const Clock::time_point second = Clock::now();
  door.decide(Touch());
  const std::vector<Driven> driven = lock.await(3);
  ASSERT_EQ(driven.size(), 3u);  // one release, not two
  EXPECT_EQ(driven[1].state, LockState::Released);
  EXPECT_EQ(driven[2].state, LockState::Locked);
  EXPECT_GE(driven[2].at - second, 300ms);
}

TEST(Door, AStopDuringAReleaseLocksAtOnce) {
  RecordingLock lock;
  Door door(lock, &Grant, Open(60s));
  std::string error;
  ASSERT_TRUE(door.start(&error)) << error;
  door.decide(Touch());
  door.stop();
  const std::vector<Driven> driven = lock.driven();
  ASSERT_EQ(driven.size(), 3u);
  EXPECT_EQ(driven[2].state, LockState::Locked);
  EXPECT_FALSE(door.released());
}

TEST(Door, ALockThatCannotBeHadStopsTheStartWithItsReason) {
  RecordingLock lock;
  lock.refuseOpen = true;
  Door door(lock, &Grant, Open(1s));
  std::string error;
  EXPECT_FALSE(door.start(&error));
  EXPECT_EQ(error, "the test says no");
}

TEST(Door, ALockThatFailsIsSaidOnceKeepsTheDoorLockedAndIsTakenBackWithReconnect) {
  RecordingLock lock;
  std::mutex mutex;
  std::condition_variable told;
  std::vector<DoorStatus> statuses;
  Door::Settings settings = Open(60s);
  settings.reconnect = 1s;
  settings.status = [&](DoorStatus status) {
    std::lock_guard<std::mutex> hold(mutex);
    statuses.push_back(status);
    told.notify_all();
  };
  Door door(lock, &Grant, settings);
  std::string error;
  ASSERT_TRUE(door.start(&error)) << error;
  lock.failDrives = 1;
  door.decide(Touch());  // the release fails: the lock is gone
  EXPECT_FALSE(door.released());
  door.decide(Touch());  // in trouble: not tried, not said again
  {
    std::unique_lock<std::mutex> hold(mutex);
    told.wait_for(hold, 10s, [&] { return statuses.size() >= 2; });
    EXPECT_EQ(statuses, (std::vector<DoorStatus>{DoorStatus::Trouble, DoorStatus::Ready}));
  }
  // Taken back locked; a grant releases it again.
  EXPECT_EQ(lock.driven().back().state, LockState::Locked);
  door.decide(Touch());
  EXPECT_TRUE(door.released());
  EXPECT_EQ(lock.driven().back().state, LockState::Released);
}

}  // namespace
