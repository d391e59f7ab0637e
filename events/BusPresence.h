#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KeyEvent.h"

// What a bus that lists its devices tells: a device that appears in a
// listing is a touch, one that is gone from it a removal. Each listing is
// compared with the one before.
//
// The start is judged from what the first listing names, told or not: the
// keys resting on the bus when reading starts (after a restart, an upgrade,
// a reboot) are present, not touched, so a restart fires nothing. A listing
// may name a device it cannot tell yet (a slow device, an alias whose
// address is read at a later poll): such a name of the first listing is
// resting whenever it is told, however late, as long as every listing in
// between still named it; a name that the first listing did not name is a
// touch when it is told, and one that a listing no longer names is
// forgotten (put back, it is a touch). The resting keys are handed out once,
// at the first complete listing; a bus that stays incomplete is taken as it
// is after kSettleAfter listings that told nothing new of the start.
class BusPresence {
 public:
  static constexpr int kSettleAfter = 8;

  // The devices listed now, by any name that stays the same for a device;
  // `complete` when the listing tells every device on the bus; `named`
  // every name it named, told or not (the devices' names when none).
  // Returns the touches and removals since the last listing, removals
  // first; each carries the event's fields as the device's listing gave
  // them.
  std::vector<KeyEvent> update(const std::map<std::string, KeyEvent>& listed, bool complete = true,
                               const std::set<std::string>* named = nullptr);

  // The devices of the start told by the first complete listing, once,
  // after it came: what rests on the bus at the start.
  std::optional<std::vector<KeyEvent>> takeResting();

  bool knows(const std::string& name) const { return present_.count(name) != 0; }

 private:
  std::map<std::string, KeyEvent> present_;
  bool started_ = false;           // a listing came
  std::set<std::string> atStart_;  // names of the first listing not told yet, or told before the resting were handed out
  bool settled_ = false;           // the resting were handed out
  int idleListings_ = 0;           // before it, listings that told nothing of the start
  std::optional<std::vector<KeyEvent>> resting_;
};
