#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Door.h"
#include "DoorInput.h"
#include "DoorStatus.h"
#include "KeyEvent.h"
#include "WakeUp.h"

// The door's inputs, watched by a thread of their own that waits on their
// edges and a stop: the exit button releases the lock ("exit"); the contact
// says "door_open" and "door_closed", "held_open" once it stands open past
// `held`, and "forced_open" when it opens with no grant or exit in force.
// The events wait in a queue that the read loop takes after every wait
// (waitable() ends that wait), to keep and hand on as it does touches. A
// contact open at the start is no event.
class DoorWatch {
 public:
  struct Settings {
    std::chrono::milliseconds held{30000};
    // 0: a lost input stays so (said once); else it is tried again this often.
    std::chrono::seconds reconnect{0};
    std::string port;  // the reader's name its events carry ("COM1")
    // Told Trouble when an input is lost and Ready once every one is back,
    // from the watching thread; may be null.
    std::function<void(DoorStatus)> status;
    std::function<KeyEvent::Clock::time_point()> now = &KeyEvent::Clock::now;
  };

  // Either input may be null.
  DoorWatch(Door& door, DoorInput* exitButton, DoorInput* contact, Settings settings);
  ~DoorWatch();
  DoorWatch(const DoorWatch&) = delete;
  DoorWatch& operator=(const DoorWatch&) = delete;

  // Takes the inputs and starts watching; false with *error the system's
  // reason when one cannot be had.
  bool start(std::string* error);
  // Stops watching (joined) and lets the inputs go.
  void stop();

  // Ready while events wait.
  Waitable waitable() const { return ready_.waitable(); }
  // The events since the last take, in order.
  std::vector<KeyEvent> take();

 private:
  struct Watched {
    DoorInput* input = nullptr;
    bool lost = false;
  };

  void watch();
  void look(Watched& watched, bool isContact);
  void retry(Watched& watched, bool isContact);
  void contactIs(DoorInput::Level level);
  void push(EventKind kind, const DoorInput& input);
  std::optional<std::chrono::milliseconds> nextTimeout() const;

  Door& door_;
  Watched exit_;
  Watched contact_;
  Settings settings_;
  WakeUp stop_;
  WakeUp ready_;
  std::thread thread_;
  bool running_ = false;
  std::mutex mutex_;  // the queue
  std::vector<KeyEvent> queue_;
  // The contact's state, the watching thread's alone.
  bool open_ = false;
  bool heldSaid_ = false;
  std::chrono::steady_clock::time_point openedAt_{};
  std::chrono::steady_clock::time_point retryAt_{};
};
