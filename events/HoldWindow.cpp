#include "HoldWindow.h"

namespace {

// Keys seen so far are only looked through when there are this many: the
// map holds what a hold window can still need, never every key ever seen.
constexpr std::size_t kForgetAbove = 256;

}  // namespace

bool HoldWindow::admit(const std::string& keyId, Clock::time_point now) {
  if (hold_.count() <= 0) {
    return true;
  }
  if (lastReply_.size() >= kForgetAbove) {
    forget(now);
  }
  const auto [it, isNew] = lastReply_.try_emplace(keyId, now);
  if (isNew) {
    return true;
  }
  const bool sameTouch = now - it->second < hold_;
  it->second = now;
  return !sameTouch;
}

void HoldWindow::forget(Clock::time_point now) {
  for (auto it = lastReply_.begin(); it != lastReply_.end();) {
    it = now - it->second >= hold_ ? lastReply_.erase(it) : std::next(it);
  }
}
