// The door's inputs against lines of the test's own, each a wake-up that
// stands for an edge waiting: the exit button releases the lock, the
// contact's opening with no grant is forced, a door held open is said
// once after its time, and a door open at the start is no event.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "DoorWatch.h"

namespace {

using namespace std::chrono_literals;
using Level = DoorInput::Level;

class FakeInput : public DoorInput {
 public:
  explicit FakeInput(Level now = Level::Inactive) : level_(now) {}
  bool open() override { return open_ = true; }
  bool isOpen() const override { return open_; }
  Waitable waitable() const override { return edge_.waitable(); }
  Look take(Level* level) override {
    std::lock_guard<std::mutex> hold(mutex_);
    *level = level_;
    if (!edge_.raised()) return Look::Nothing;
    edge_.lower();
    return Look::Changed;
  }
  void close() override { open_ = false; }
  std::string describe() const override { return "fake line"; }
  std::string errorText() const override { return {}; }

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
  explicit Rig(std::chrono::milliseconds held, Level contactAtStart = Level::Inactive)
      : contact(contactAtStart), door(lock, &Grant, Door::Settings{60s, 0s, nullptr}),
        watch(door, &exit, &contact, DoorWatch::Settings{held, 0s, "COM1"}) {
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

}  // namespace
