#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

// One touch for a key resting on the reader: replies of the same key (same
// family, serial and CRC) less than `hold` after that key's previous reply
// are the same touch. Each reply restarts the key's window, so a key left
// on the reader for minutes is still one touch. A hold of 0 admits every
// reply.
class HoldWindow {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HoldWindow(std::chrono::milliseconds hold) : hold_(hold) {}

  // True when this reply of the key is a new touch.
  bool admit(const std::string& keyId, Clock::time_point now);
  // The key was taken away (a bus no longer lists it): its next reply is a
  // new touch, however soon it comes.
  void release(const std::string& keyId) { lastReply_.erase(keyId); }
  // How many keys it remembers now: bounded, whatever number of keys came.
  std::size_t remembered() const { return lastReply_.size(); }

 private:
  void forget(Clock::time_point now);

  std::chrono::milliseconds hold_;
  std::unordered_map<std::string, Clock::time_point> lastReply_;
};
