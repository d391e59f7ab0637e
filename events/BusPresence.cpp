#include "BusPresence.h"

std::vector<KeyEvent> BusPresence::update(const std::map<std::string, KeyEvent>& listed) {
  std::vector<KeyEvent> events;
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
