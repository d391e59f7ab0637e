/*
 * Watches one GPIO line through the calls it is given. open() requests the line with edge
 * detection and debouncing, and take() then reports either one queued edge or the present level. A
 * failed call goes through fail(), which closes the line, so take() answers Lost until open()
 * succeeds again.
 */
#include "GpioInput.h"

#include <linux/gpio.h>

#include <cerrno>
#include <cstring>

GpioInput::GpioInput(DoorOutputSpec output, GpioCalls calls) : spec_(std::move(output)), calls_(std::move(calls)) {}

GpioInput::~GpioInput() {
  close();
}

std::string GpioInput::describe() const {
  return GpioLineText(spec_);
}

bool GpioInput::fail(const std::string& what, int error) {
  // The text is made from the error passed in, before the close below can change errno.
  error_ = GpioLineError(spec_, what, error);
  if (line_ >= 0) calls_.close(line_);
  line_ = -1;
  return false;
}

bool GpioInput::open() {
  // Opening again first gives up the line held so far, so its descriptor does not leak.
  close();
  const int chip = calls_.openChip(spec_.device);
  if (chip < 0) return fail("cannot open the chip", errno);
  gpio_v2_line_request request;
  std::memset(&request, 0, sizeof request);
  request.offsets[0] = spec_.line;
  request.num_lines = 1;
  // One byte less than the field, which the memset has cleared, leaves the name terminated.
  std::strncpy(request.consumer, "kestrova", sizeof request.consumer - 1);
  request.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING |
                         (spec_.activeLow ? GPIO_V2_LINE_FLAG_ACTIVE_LOW : 0);
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_DEBOUNCE;
  request.config.attrs[0].attr.debounce_period_us = kDebounceMicroseconds;
  request.config.attrs[0].mask = 1;
  const int got = calls_.requestLine(chip, &request);
  // Kept now because closing the chip may overwrite errno. The line has a descriptor of its own
  // and outlives the chip's.
  const int error = errno;
  calls_.close(chip);
  if (got < 0) return fail("cannot have the line", error);
  line_ = request.fd;
  return true;
}

bool GpioInput::level(Level* level) {
  gpio_v2_line_values values;
  std::memset(&values, 0, sizeof values);
  values.mask = 1;
  if (calls_.getValues(line_, &values) != 0) return fail("cannot read the line", errno);
  *level = (values.bits & 1) != 0 ? Level::Active : Level::Inactive;
  return true;
}

DoorInput::Look GpioInput::take(Level* level) {
  if (line_ < 0) return Look::Lost;
  // With no edge waiting, the level is still read, so the caller gets the present state with
  // Nothing.
  if (!IsReady(waitable())) return this->level(level) ? Look::Nothing : Look::Lost;
  // Ready: at least one whole event waits, so the read does not block. One
  // edge at a time, so that an opening and a closing in quick succession
  // are both told; the rest keep the line ready for the next look.
  gpio_v2_line_event events[1];
  const long got = calls_.readEvents(line_, events, sizeof events);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return this->level(level) ? Look::Nothing : Look::Lost;
  if (got < static_cast<long>(sizeof events[0])) {
    // A short or empty read sets no errno, so ENODEV stands in as the reason.
    fail("cannot read its edges", got < 0 ? errno : ENODEV);
    return Look::Lost;
  }
  *level = events[0].id == GPIO_V2_LINE_EVENT_RISING_EDGE ? Level::Active : Level::Inactive;
  return Look::Changed;
}

void GpioInput::close() {
  if (line_ >= 0) calls_.close(line_);
  line_ = -1;
}
