#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "Access.h"
#include "EventGate.h"
#include "KeyBook.h"
#include "KeyEvent.h"

// What the door decides for a touch: a key with a sound CRC, in the book,
// whose rules let it open at the reader's local time, is granted; any other
// is denied with its reason. Against guessing, after `lockoutDenials`
// denied touches within `lockoutWindow` on one reader, every touch there is
// denied as locked out for `lockoutFor` (said once).
class DoorPolicy {
 public:
  struct Settings {
    int lockoutDenials = 5;
    std::chrono::seconds lockoutWindow{60};
    std::chrono::seconds lockoutFor{60};
  };

  // `book` gives the book as it stands at each touch; it may give null (no
  // book: every key is unknown).
  DoorPolicy(std::function<const KeyBook*()> book, Settings s);

  AccessVerdict judge(const KeyEvent& touch, std::chrono::system_clock::time_point now);

 private:
  // The denied touches lately on one reader, and its lockout.
  struct Reader {
    std::deque<std::chrono::system_clock::time_point> denials;
    std::chrono::system_clock::time_point lockedAt{};
    bool locked = false;
  };

  AccessVerdict byBook(const KeyEvent& touch, std::chrono::system_clock::time_point now) const;
  bool lockedOut(Reader& reader, std::chrono::system_clock::time_point now) const;
  void denied(Reader& reader, const std::string& where, std::chrono::system_clock::time_point now);

  std::function<const KeyBook*()> book_;
  Settings settings_;
  std::mutex mutex_;  // a door may judge from more than one thread
  std::map<std::string, Reader> readers_;  // by port and device
};

// A gate that only judges: each touch gets its verdict, and nothing is
// driven. For tests, and for a read that tells what a door would do.
class DoorPolicyGate : public EventGate {
 public:
  explicit DoorPolicyGate(DoorPolicy& policy, std::function<std::chrono::system_clock::time_point()> now =
                                                  &std::chrono::system_clock::now)
      : policy_(policy), now_(std::move(now)) {}
  void admit(KeyEvent& event) override;

 private:
  DoorPolicy& policy_;
  std::function<std::chrono::system_clock::time_point()> now_;
};
