/*
 * Judges a touch in two layers: judge() first looks for a lockout on the touch's reader, then
 * byBook() checks the CRC, the book and the key's rules. Denials from the second layer feed
 * denied(), which may start a lockout for the touches that follow. The per-reader state is created
 * on first use and guarded by mutex_, which judge() holds throughout, including while the book is
 * fetched.
 */
#include "DoorPolicy.h"

#include <ctime>

#include "Diagnostics.h"
#include "LocalTime.h"

DoorPolicy::DoorPolicy(std::function<const KeyBook*()> book, Settings s)
    : book_(std::move(book)), settings_(s) {}

AccessVerdict DoorPolicy::byBook(const KeyEvent& touch, std::chrono::system_clock::time_point now) const {
  if (!touch.crcOk) return {Access::Denied, AccessReason::BadCrc};
  const KeyBook* book = book_ ? book_() : nullptr;
  const std::string w1 = W1Name(touch);
  if (book == nullptr || !book->nameFor(w1)) return {Access::Denied, AccessReason::Unknown};
  const AccessRules* rules = book->rulesFor(w1);
  if (rules == nullptr) return {Access::Granted, AccessReason::None};
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  const AccessReason reason = JudgeRules(*rules, LocalTimeAt(static_cast<std::time_t>(seconds)).fields);
  return {reason == AccessReason::None ? Access::Granted : Access::Denied, reason};
}

// A lockout lasts lockoutFor from its start; a clock set back before that
// start ends it rather than stretching it.
bool DoorPolicy::lockedOut(Reader& reader, std::chrono::system_clock::time_point now) const {
  // The end is exclusive: a 60 s lockout begun at second 100 denies at 159 and is over at 160.
  if (reader.locked && (now < reader.lockedAt || now >= reader.lockedAt + settings_.lockoutFor)) {
    reader.locked = false;
  }
  return reader.locked;
}

void DoorPolicy::denied(Reader& reader, const std::string& where, std::chrono::system_clock::time_point now) {
  if (settings_.lockoutDenials <= 0) return;
  auto& denials = reader.denials;
  denials.push_back(now);
  // Drops denials that have left the window, and those dated after now once the clock was set
  // back. With a 60 s window, a denial at second 0 no longer counts at 60.
  while (!denials.empty() && (denials.front() + settings_.lockoutWindow <= now || denials.front() > now)) {
    denials.pop_front();
  }
  if (static_cast<int>(denials.size()) < settings_.lockoutDenials) return;
  // Starts the count afresh, so that after the lockout it takes the full number of denials to
  // begin another.
  denials.clear();
  reader.locked = true;
  reader.lockedAt = now;
  Diagnostics::Warning(where + ": " + std::to_string(settings_.lockoutDenials) + " denied touches within " +
                       std::to_string(settings_.lockoutWindow.count()) + " s: every touch is denied for " +
                       std::to_string(settings_.lockoutFor.count()) + " s (locked_out)");
}

AccessVerdict DoorPolicy::judge(const KeyEvent& touch, std::chrono::system_clock::time_point now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Reader& reader = readers_[touch.port + " " + touch.device];
  // Comes before the book, so even a good key is refused during a lockout. These touches never
  // reach denied() and so do not prolong it. The touch that starts a lockout still carries its own
  // reason.
  if (lockedOut(reader, now)) return {Access::Denied, AccessReason::LockedOut};
  const AccessVerdict verdict = byBook(touch, now);
  if (verdict.access == Access::Denied) denied(reader, touch.device.empty() ? touch.port : touch.device, now);
  return verdict;
}

void DoorPolicyGate::admit(KeyEvent& event) {
  event.access = policy_.judge(event, now_());
}
