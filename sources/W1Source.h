#pragma once

#include <string>

#include "BusPresence.h"
#include "KeySource.h"

// The kernel's w1 bus through its folder (/sys/bus/w1/devices): each entry
// named FF-ssssssssssss is a device on the bus; one that appears is a
// touch, one that goes a removal; those of the first listing rest there,
// present and not touched. The folder is only read, never written.
// The kernel attaches only devices whose CRC is right, so the CRC is worked
// out from family and serial.
class W1Source : public KeySource {
 public:
  static constexpr char kDefaultFolder[] = "/sys/bus/w1/devices";

  W1Source(std::string folder, Now now);

  // Throws ReaderError when the folder cannot be read.
  void start() override;
  // Throws ReaderLost when the folder went away (the w1 modules unloaded).
  std::vector<KeyEvent> poll() override;
  void stop() override {}
  std::string port() const override { return "w1"; }
  std::string describe() const override;
  NextLook next() const override { return {Waitable(), interval_}; }
  std::optional<std::vector<KeyEvent>> takeResting() override { return bus_.takeResting(); }
  void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }

 private:
  // The devices listed now; false with *error set when the folder cannot
  // be read.
  bool list(std::map<std::string, KeyEvent>* listed, std::string* error) const;

  std::string folder_;
  Now now_;
  std::chrono::milliseconds interval_{400};
  BusPresence bus_;
};
