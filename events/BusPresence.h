#pragma once

#include <map>
#include <string>
#include <vector>

#include "KeyEvent.h"

// What a bus that lists its devices tells: a device that appears in a
// listing is a touch, one that is gone from it a removal. Each listing is
// compared with the one before.
class BusPresence {
 public:
  // The devices listed now, by any name that stays the same for a device.
  // Returns the touches and removals since the last listing, removals
  // first; each carries the event's fields as the device's listing gave them.
  std::vector<KeyEvent> update(const std::map<std::string, KeyEvent>& listed);

  bool knows(const std::string& name) const { return present_.count(name) != 0; }

 private:
  std::map<std::string, KeyEvent> present_;
};
