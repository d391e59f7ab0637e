/*
 * Releases the lock on the caller's thread, through decide() or release(), and locks it again from
 * timer(), on a thread that start() launches and stop() joins. Both sides share the deadlines and
 * state flags under mutex_, and changed_ wakes the timer when these change. A failed drive puts
 * the door in trouble; grants then release nothing until timer() has reopened the lock, which it
 * tries only with a reconnect interval above 0.
 */
#include "Door.h"

#include "Diagnostics.h"

Door::Door(DoorLock& lock, Judge judge, Settings settings)
    : lock_(lock), judge_(std::move(judge)), settings_(std::move(settings)) {}

Door::~Door() {
  stop();
}

bool Door::start(std::string* error) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (running_) return true;
  if (!lock_.open()) {
    *error = lock_.errorText();
    return false;
  }
  Diagnostics::Info("door: " + lock_.describe() + ", locked; a grant releases it for " +
                    std::to_string(settings_.open.count()) + " ms");
  released_ = false;
  inTrouble_ = false;
  running_ = true;
  timer_ = std::thread([this] { timer(); });
  return true;
}

void Door::stop() {
  {
    // The mutex is given up before the join: the timer needs it to wake from its wait and see
    // running_ false, so joining while holding it would deadlock.
    std::unique_lock<std::mutex> hold(mutex_);
    if (!running_) return;
    running_ = false;
  }
  changed_.notify_all();
  timer_.join();
  std::unique_lock<std::mutex> hold(mutex_);
  released_ = false;
  // close() drives it locked first.
  lock_.close();
}

bool Door::released() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return released_;
}

// Both callers hold mutex_, so the status callback must not call back into a method that takes it,
// such as released().
void Door::tell(DoorStatus status) {
  if (settings_.status) settings_.status(status);
}

// Said once for each spell of trouble; the lock is closed by then.
void Door::trouble(const std::string& why) {
  released_ = false;
  retryAt_ = Clock::now() + settings_.reconnect;
  if (inTrouble_) return;
  inTrouble_ = true;
  Diagnostics::Error("door: " + why +
                     (settings_.reconnect.count() > 0
                          ? "; trying again every " + std::to_string(settings_.reconnect.count()) + " s"
                          : "; the door stays locked, reading goes on"));
  tell(DoorStatus::Trouble);
}

void Door::drive(LockState state) {
  if (lock_.drive(state)) return;
  trouble(lock_.errorText());
}

// Expects hold to own mutex_. It comes back unlocked after a release but still locked from the
// early return.
void Door::releaseLocked(std::unique_lock<std::mutex>& hold) {
  if (!running_ || inTrouble_) return;
  // A grant during a release extends it, from now.
  lockAt_ = Clock::now() + settings_.open;
  if (!released_) {
    drive(LockState::Released);
    // drive() returns nothing; a failure shows only as inTrouble_, set by trouble().
    released_ = !inTrouble_;
  }
  hold.unlock();
  // Needed after a failed drive too: the timer may be in a wait without a deadline and must pick
  // up retryAt_.
  changed_.notify_all();
}

// The judge runs outside mutex_, so it must cope with concurrent calls if touches come from
// several threads. The verdict stays Granted even when the lock is in trouble and cannot be
// released.
AccessVerdict Door::decide(const KeyEvent& touch) {
  const AccessVerdict verdict = judge_(touch, touch.time);
  if (verdict.access == Access::Granted) {
    std::unique_lock<std::mutex> hold(mutex_);
    releaseLocked(hold);
  }
  return verdict;
}

void Door::release() {
  std::unique_lock<std::mutex> hold(mutex_);
  releaseLocked(hold);
}

// Locks at the end of each release, and takes a lock in trouble back when
// asked to; every wait ends at a stop.
void Door::timer() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Each action loops back to test the state afresh, and a wake-up proves nothing by itself:
  // deadlines are compared with the clock again, so one extended meanwhile is honoured.
  while (running_) {
    if (released_ && Clock::now() >= lockAt_) {
      released_ = false;
      drive(LockState::Locked);
      continue;
    }
    if (inTrouble_ && settings_.reconnect.count() > 0 && Clock::now() >= retryAt_) {
      // open() drives it locked before anything else.
      if (lock_.open()) {
        inTrouble_ = false;
        Diagnostics::Info("door: back: " + lock_.describe() + ", locked");
        tell(DoorStatus::Ready);
      } else {
        retryAt_ = Clock::now() + settings_.reconnect;
      }
      continue;
    }
    if (released_) {
      changed_.wait_until(hold, lockAt_);
    } else if (inTrouble_ && settings_.reconnect.count() > 0) {
      changed_.wait_until(hold, retryAt_);
    } else {
      changed_.wait(hold);
    }
  }
}
