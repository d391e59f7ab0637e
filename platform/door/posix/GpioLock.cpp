#include "GpioLock.h"

#include <linux/gpio.h>

#include <cerrno>
#include <cstring>

GpioLock::GpioLock(DoorOutputSpec output, GpioCalls calls) : spec_(std::move(output)), calls_(std::move(calls)) {}

GpioLock::~GpioLock() {
  close();
}

std::string GpioLock::describe() const {
  return GpioLineText(spec_);
}

bool GpioLock::fail(const std::string& what, int error) {
  error_ = GpioLineError(spec_, what, error);
  return false;
}

bool GpioLock::open() {
  close();
  const int chip = calls_.openChip(spec_.device);
  if (chip < 0) return fail("cannot open the chip", errno);
  gpio_v2_line_request request;
  std::memset(&request, 0, sizeof request);
  request.offsets[0] = spec_.line;
  request.num_lines = 1;
  std::strncpy(request.consumer, "kestrova", sizeof request.consumer - 1);
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT | (spec_.activeLow ? GPIO_V2_LINE_FLAG_ACTIVE_LOW : 0);
  // Inactive from the request on: the kernel sets the value as it makes
  // the line an output.
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = 0;
  request.config.attrs[0].mask = 1;
  const int got = calls_.requestLine(chip, &request);
  const int error = errno;
  // The line's descriptor stands alone; the chip's is of no more use.
  calls_.close(chip);
  if (got < 0) return fail("cannot have the line", error);
  line_ = request.fd;
  // Said once more, so that a line the kernel handed over some other way
  // is locked before the door is used.
  return set(LockState::Locked);
}

bool GpioLock::set(LockState state) {
  gpio_v2_line_values values;
  std::memset(&values, 0, sizeof values);
  values.bits = state == LockState::Released ? 1 : 0;
  values.mask = 1;
  if (calls_.setValues(line_, &values) == 0) return true;
  const int error = errno;
  calls_.close(line_);
  line_ = -1;
  return fail(state == LockState::Released ? "cannot release" : "cannot lock", error);
}

bool GpioLock::drive(LockState state) {
  if (line_ < 0) {
    if (error_.empty()) error_ = describe() + ": not open";
    return false;
  }
  return set(state);
}

void GpioLock::close() {
  if (line_ < 0) return;
  set(LockState::Locked);
  if (line_ >= 0) calls_.close(line_);
  line_ = -1;
}
