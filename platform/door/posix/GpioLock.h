#pragma once

#include "DoorLock.h"
#include "DoorOutput.h"
#include "GpioCalls.h"

// A door's lock on one GPIO line of a chip: requested once as an output
// with the consumer "kestrova", inactive from the request itself (the
// kernel sets the value as it hands the line over, so no moment passes with
// the board's level), active for a release. Active-low inverts the level
// in the kernel, so "active" stays "released" for this code.
class GpioLock : public DoorLock {
 public:
  GpioLock(DoorOutputSpec output, GpioCalls calls);
  ~GpioLock() override;

  bool open() override;
  bool isOpen() const override { return line_ >= 0; }
  bool drive(LockState state) override;
  void close() override;
  std::string describe() const override;
  std::string errorText() const override { return error_; }

 private:
  bool fail(const std::string& what, int error);
  bool set(LockState state);

  DoorOutputSpec spec_;
  GpioCalls calls_;
  int line_ = -1;
  std::string error_;
};
