#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "DoorLock.h"
#include "DoorOutput.h"
#include "SerialLine.h"

// The frame an LCUS/CH340 USB relay takes for one channel: A0, the
// channel, 01 for on (00 for off), and the low byte of the sum of the three.
std::array<std::uint8_t, 4> RelayFrame(unsigned channel, LockState state);

// A door's lock on a USB serial relay of the LCUS/CH340 kind (9600 bit/s),
// through the project's serial line with its own lock file. The relay
// answers nothing; a write that does not go out is the relay gone.
class RelayLock : public DoorLock {
 public:
  RelayLock(DoorOutputSpec output, std::unique_ptr<SerialLine> line);
  ~RelayLock() override;

  bool open() override;
  bool isOpen() const override { return line_->isOpen(); }
  bool drive(LockState state) override;
  void close() override;
  std::string describe() const override;
  std::string errorText() const override { return error_; }

 private:
  bool send(LockState state);

  DoorOutputSpec spec_;
  std::unique_ptr<SerialLine> line_;
  std::string portName_;  // the name the line opens it by
  std::string error_;
};
