#pragma once

#include <string>

// What the lock is driven to: locked (the output inactive) or released
// (active: the strike or magnet lets the door open).
enum class LockState { Locked, Released };

// The door's lock output: a GPIO line, a USB serial relay. Opened once for
// the process's life; every failure says the system's reason in
// errorText(). Used from one thread at a time (the door holds its own
// mutex around every call).
class DoorLock {
 public:
  virtual ~DoorLock() = default;

  // Takes the device and drives it locked before anything else. False with
  // errorText() set when it cannot be had (missing, held by another
  // program, refused).
  virtual bool open() = 0;
  virtual bool isOpen() const = 0;
  // False with errorText() set when the device refused or went away; the
  // lock is then closed, to be opened again.
  virtual bool drive(LockState state) = 0;
  // Drives it locked (best effort) and lets the device go.
  virtual void close() = 0;

  // "gpio gpiochip0 line 17", "relay /dev/ttyUSB0 channel 1".
  virtual std::string describe() const = 0;
  virtual std::string errorText() const = 0;
};
