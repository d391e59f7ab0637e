// The door's inputs against lines of the test's own, each a wake-up that
// stands for an edge waiting: the exit button releases the lock, the
// contact's opening with no grant is forced, a door held open is said
// once after its time, and a door open at the start is no event.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "DoorWatch.h"

namespace {

using namespace std::chrono_literals;
using Level = DoorInput::Level;

class FakeInput : public DoorInput {
 public:
  explicit FakeInput(Level now = Level::Inactive) : level_(now) {}
  bool open() override {
    if (gone_) return false;
    edge_.lower();
    return open_ = true;
  }
  bool isOpen() const override { return open_; }
  Waitable waitable() const override { return edge_.waitable(); }
  Look take(Level* level) override {
    std::lock_guard<std::mutex> hold(mutex_);
    *level = level_;
    if (gone_) return Look::Lost;
    if (!edge_.raised()) return Look::Nothing;
    edge_.lower();
    return Look::Changed;
  }
  void close() override { open_ = false; }
  std::string describe() const override { return "fake line"; }
  std::string errorText() const override { return {}; }

  // The line goes (its descriptor wakes the wait, and it cannot be had
  // again), or comes back at `level`.
  void lose() {
    std::lock_guard<std::mutex> hold(mutex_);
    gone_ = true;
    edge_.raise();
  }
  void comeBack(Level level) {
    std::lock_guard<std::mutex> hold(mutex_);
    level_ = level;
    gone_ = false;
  }

  // An edge to `level`, as the kernel would report it.
  void edge(Level level) {
    std::lock_guard<std::mutex> hold(mutex_);
    level_ = level;
    edge_.raise();
  }

 private:
  std::mutex mutex_;
  WakeUp edge_;
  Level level_;
  std::atomic<bool> open_{false};
  std::atomic<bool> gone_{false};
};

class NullLock : public DoorLock {
 public:
  bool open() override { return true; }
  bool isOpen() const override { return true; }
  bool drive(LockState state) override {
    released = state == LockState::Released;
    return true;
  }
  void close() override {}
  std::string describe() const override { return "lock"; }
  std::string errorText() const override { return {}; }
  std::atomic<bool> released{false};
};

AccessVerdict Grant(const KeyEvent&, KeyEvent::Clock::time_point) {
  return {Access::Granted, AccessReason::None};
}

// The events of the watch until `count` came (10 s at most), as kinds. An
// edge is taken at once (the fake keeps one), so a test waits for what one
// edge stands for before it makes the next.
std::vector<EventKind> Await(DoorWatch& watch, std::size_t count) {
  std::vector<EventKind> kinds;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (kinds.size() < count && std::chrono::steady_clock::now() < until) {
    WaitForAny({watch.waitable()}, 100ms);
    for (const KeyEvent& event : watch.take()) {
      EXPECT_EQ(event.port, "COM1");
      kinds.push_back(event.kind);
    }
  }
  return kinds;
}

struct Rig {
  explicit Rig(std::chrono::milliseconds held, Level contactAtStart = Level::Inactive,
               std::function<void(DoorStatus)> status = nullptr)
      : contact(contactAtStart), door(lock, &Grant, Door::Settings{60s, 0s, nullptr}),
        watch(door, &exit, &contact, DoorWatch::Settings{held, status ? 1s : 0s, "COM1", status}) {
    std::string error;
    EXPECT_TRUE(door.start(&error)) << error;
    EXPECT_TRUE(watch.start(&error)) << error;
  }
  NullLock lock;
  FakeInput exit;
  FakeInput contact;
  Door door;
  DoorWatch watch;
};

TEST(DoorWatch, TheExitButtonReleasesTheLockAndTheDoorOpensAsItShould) {
  Rig rig(60s);
  rig.exit.edge(Level::Active);
  EXPECT_EQ(Await(rig.watch, 1), std::vector<EventKind>{EventKind::Exit});
  EXPECT_TRUE(rig.lock.released);
  rig.exit.edge(Level::Inactive);  // let go: no event
  // Not forced: the exit was in force.
  rig.contact.edge(Level::Active);
  EXPECT_EQ(Await(rig.watch, 1), std::vector<EventKind>{EventKind::DoorOpen});
  rig.contact.edge(Level::Inactive);
  EXPECT_EQ(Await(rig.watch, 1), std::vector<EventKind>{EventKind::DoorClosed});
}

TEST(DoorWatch, ADoorOpenedWithNoGrantIsForcedAndOneLeftOpenIsHeldOpenOnce) {
  Rig rig(150ms);
  rig.contact.edge(Level::Active);
  EXPECT_EQ(Await(rig.watch, 3),
            (std::vector<EventKind>{EventKind::DoorOpen, EventKind::ForcedOpen, EventKind::HeldOpen}));
  rig.contact.edge(Level::Inactive);
  EXPECT_EQ(Await(rig.watch, 1), std::vector<EventKind>{EventKind::DoorClosed});
}

TEST(DoorWatch, ADoorOpenAtTheStartIsNoEventAndItsClosingIs) {
  Rig rig(100ms, Level::Active);
  rig.contact.edge(Level::Inactive);
  EXPECT_EQ(Await(rig.watch, 1), std::vector<EventKind>{EventKind::DoorClosed});
  rig.watch.stop();
  EXPECT_FALSE(rig.contact.isOpen());
}

TEST(DoorWatch, ALostContactIsTroubleOnceAndBackWithWhatItDidMeanwhile) {
  std::mutex mutex;
  std::condition_variable told;
  std::vector<DoorStatus> statuses;
  const auto awaitStatuses = [&](std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    told.wait_for(hold, 10s, [&] { return statuses.size() >= count; });
    return statuses;
  };
  testing::internal::CaptureStderr();
  Rig rig(60s, Level::Inactive, [&](DoorStatus status) {
    std::lock_guard<std::mutex> hold(mutex);
    statuses.push_back(status);
    told.notify_all();
  });
  rig.contact.lose();
  EXPECT_EQ(awaitStatuses(1), std::vector<DoorStatus>{DoorStatus::Trouble});
  rig.contact.comeBack(Level::Active);  // opened while it was away
  EXPECT_EQ(awaitStatuses(2), (std::vector<DoorStatus>{DoorStatus::Trouble, DoorStatus::Ready}));
  EXPECT_EQ(Await(rig.watch, 2), (std::vector<EventKind>{EventKind::DoorOpen, EventKind::ForcedOpen}));
  rig.watch.stop();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("trying again every 1 s"), std::string::npos) << said;
  EXPECT_NE(said.find("door: back: fake line"), std::string::npos) << said;
}

}  // namespace
