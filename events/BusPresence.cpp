#include "BusPresence.h"

#include <iterator>

std::vector<KeyEvent> BusPresence::update(const std::map<std::string, KeyEvent>& listed, bool complete,
                                          const std::set<std::string>* named) {
  std::set<std::string> names = named != nullptr ? *named : std::set<std::string>();
  for (const auto& entry : listed) names.insert(entry.first);
  if (!started_) {
    started_ = true;
    atStart_ = names;
  }
  std::vector<KeyEvent> events;
  for (const auto& [name, device] : present_) {
    if (listed.count(name) != 0) continue;
    // Resting and not yet handed out: it was never said, so nor is it gone.
    if (!settled_ && atStart_.count(name) != 0) continue;
    KeyEvent removal = device;
    removal.kind = EventKind::Removal;
    events.push_back(std::move(removal));
  }
  // A name of the start that a listing no longer names left before it was
  // said to rest: forgotten, so that it is a touch when it comes back.
  for (auto it = atStart_.begin(); it != atStart_.end();) {
    it = names.count(*it) != 0 ? std::next(it) : atStart_.erase(it);
  }
  bool toldOfStart = false;
  for (const auto& [name, device] : listed) {
    if (present_.count(name) != 0) continue;
    if (atStart_.count(name) != 0) {
      // Resting, told now: present, not touched.
      toldOfStart = true;
      if (settled_) atStart_.erase(name);
      continue;
    }
    KeyEvent touch = device;
    touch.kind = EventKind::Touch;
    events.push_back(std::move(touch));
  }
  present_ = listed;
  if (settled_) return events;
  if (!complete && (toldOfStart || ++idleListings_ < kSettleAfter)) return events;
  settled_ = true;
  resting_.emplace();
  for (const auto& [name, device] : listed) {
    if (atStart_.erase(name) != 0) resting_->push_back(device);
  }
  return events;
}

std::optional<std::vector<KeyEvent>> BusPresence::takeResting() {
  std::optional<std::vector<KeyEvent>> resting = std::move(resting_);
  resting_.reset();
  return resting;
}
