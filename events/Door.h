#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Access.h"
#include "DoorLock.h"
#include "DoorStatus.h"
#include "KeyEvent.h"

// The door of one reader: judges each touch where it is read (no broker,
// no network), sets its verdict on the event and, for a grant, releases
// the lock before the event goes anywhere else. A release lasts `open`;
// a grant during it extends it, and a timer of the door's own locks it
// again at its end, whatever the read loop is doing. Locked at start, at
// stop and on every error.
class Door {
 public:
  using Clock = std::chrono::steady_clock;
  using Judge = std::function<AccessVerdict(const KeyEvent& touch, KeyEvent::Clock::time_point now)>;

  struct Settings {
    std::chrono::milliseconds open{3000};
    // 0: a lock in trouble stays so (said once, reading goes on); else it
    // is tried again this often.
    std::chrono::seconds reconnect{0};
    // Told of every change of the lock's status, from either thread; may
    // be null.
    std::function<void(DoorStatus)> status;
  };

  // The shortest and longest release --door-open takes.
  static constexpr std::chrono::milliseconds kShortestOpen{200};
  static constexpr std::chrono::milliseconds kLongestOpen{60000};

  Door(DoorLock& lock, Judge judge, Settings settings);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Takes the lock and drives it locked, then starts the timer. False with
  // *error the system's reason when the lock cannot be had.
  bool start(std::string* error);
  // Judges a touch and, for a grant, releases the lock before it returns.
  AccessVerdict decide(const KeyEvent& touch);
  // Releases the lock as a grant would, with no key (an exit button).
  void release();
  // Locks, stops the timer (joined) and lets the lock go.
  void stop();

  // True while the lock stands released (for tests and the door's inputs).
  bool released() const;

 private:
  void releaseLocked(std::unique_lock<std::mutex>& hold);
  void drive(LockState state);
  void trouble(const std::string& why);
  void tell(DoorStatus status);
  void timer();

  DoorLock& lock_;
  Judge judge_;
  Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread timer_;
  bool running_ = false;
  bool released_ = false;
  Clock::time_point lockAt_{};
  bool inTrouble_ = false;
  Clock::time_point retryAt_{};
};
