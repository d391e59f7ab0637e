#pragma once

#include "DoorInput.h"
#include "DoorOutput.h"
#include "GpioCalls.h"

// A door's input on one GPIO line: requested once as an input with the
// consumer "kestrova", both edges reported and debounced by the kernel;
// active-low inverts it there. The line's descriptor is what is waited on.
class GpioInput : public DoorInput {
 public:
  GpioInput(DoorOutputSpec output, GpioCalls calls);
  ~GpioInput() override;

  bool open() override;
  bool isOpen() const override { return line_ >= 0; }
  Waitable waitable() const override { return line_ >= 0 ? Waitable(line_) : Waitable(); }
  Look take(Level* level) override;
  void close() override;
  std::string describe() const override;
  std::string errorText() const override { return error_; }

  // How long a level must stand before the kernel reports it: a switch's
  // bounces are one edge.
  static constexpr unsigned kDebounceMicroseconds = 20000;

 private:
  bool fail(const std::string& what, int error);
  bool level(Level* level);

  DoorOutputSpec spec_;
  GpioCalls calls_;
  int line_ = -1;
  std::string error_;
};
