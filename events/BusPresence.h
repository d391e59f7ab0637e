#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KeyEvent.h"

// What a bus that lists its devices tells: a device that appears in a
// listing is a touch, one that is gone from it a removal. Each listing is
// compared with the one before.
//
// The first complete listing is no change: the keys resting on the bus
// when reading starts (after a restart, an upgrade, a reboot) are present,
// not touched, so a restart fires nothing. Until a listing is complete
// (a source that could not ask about every device yet says so), what it
// lists is taken in silently too; a bus that never lists completely (one
// that names ever new entries) is taken as it is after kSettleAfter
// listings.
class BusPresence {
 public:
  static constexpr int kSettleAfter = 8;

  // The devices listed now, by any name that stays the same for a device;
  // `complete` when the listing names every device on the bus. Returns the
  // touches and removals since the last listing, removals first; each
  // carries the event's fields as the device's listing gave them.
  std::vector<KeyEvent> update(const std::map<std::string, KeyEvent>& listed, bool complete = true);

  // The devices of the first complete listing, once, after it came: what
  // rests on the bus at the start.
  std::optional<std::vector<KeyEvent>> takeResting();

  bool knows(const std::string& name) const { return present_.count(name) != 0; }

 private:
  std::map<std::string, KeyEvent> present_;
  bool settled_ = false;  // a complete listing came
  int listings_ = 0;      // before it
  std::optional<std::vector<KeyEvent>> resting_;
};
