#pragma once

#include <memory>
#include <optional>
#include <string>

#include "DoorInput.h"
#include "DoorLock.h"

// A door output as --door names it:
//   gpio:CHIP:LINE[:active-low]   CHIP a name under /dev ("gpiochip0"), its
//                                 number ("0") or a path; LINE its offset
//   relay:DEVICE[:CHANNEL]        an LCUS/CH340 USB relay; CHANNEL 1-255,
//                                 1 when not given
struct DoorOutputSpec {
  enum class Kind { Gpio, Relay };

  Kind kind = Kind::Gpio;
  std::string device;    // the chip's path, or the relay's device ("COM3")
  unsigned line = 0;     // the GPIO line's offset on its chip
  bool activeLow = false;
  unsigned channel = 1;  // the relay's channel
};

// The output, or none with *error set ("gpio:CHIP:LINE or relay:DEVICE").
std::optional<DoorOutputSpec> ParseDoorOutput(const std::string& text, std::string* error);

// A GPIO line, an input the door waits on (--door-exit, --door-contact), as
// gpio:CHIP:LINE[:active-low].
std::optional<DoorOutputSpec> ParseDoorInput(const std::string& text, std::string* error);

// The lock for the output as --door names it, on this system; none with *error set where the
// system has no such output (gpio: on Windows).
std::unique_ptr<DoorLock> MakeDoorLock(const DoorOutputSpec& output, std::string* error);

// The input as --door-exit or --door-contact names it (a GPIO line) on this system; none with *error set
// where the system has none (Windows).
std::unique_ptr<DoorInput> MakeDoorInput(const DoorOutputSpec& output, std::string* error);
