#include "BusPresence.h"

std::vector<KeyEvent> BusPresence::update(const std::map<std::string, KeyEvent>& listed, bool complete) {
  std::vector<KeyEvent> events;
  if (!settled_) {
    present_ = listed;
    if (!complete && ++listings_ < kSettleAfter) return events;
    settled_ = true;
    resting_.emplace();
    for (const auto& entry : listed) resting_->push_back(entry.second);
    return events;
  }
  for (const auto& [name, device] : present_) {
    if (listed.count(name) == 0) {
      KeyEvent removal = device;
      removal.kind = EventKind::Removal;
      events.push_back(std::move(removal));
    }
  }
  for (const auto& [name, device] : listed) {
    if (present_.count(name) == 0) {
      KeyEvent touch = device;
      touch.kind = EventKind::Touch;
      events.push_back(std::move(touch));
    }
  }
  present_ = listed;
  return events;
}

std::optional<std::vector<KeyEvent>> BusPresence::takeResting() {
  std::optional<std::vector<KeyEvent>> resting = std::move(resting_);
  resting_.reset();
  return resting;
}
