#pragma once

#include <functional>
#include <string>

// The calls of the kernel's GPIO character device (the v2 uAPI of
// <linux/gpio.h>) that a door's line needs, as a seam: the product hands in
// the kernel's own (GpioCallsKernel.cpp, the one file with the ioctls), a
// test records the sequence and answers as a chip would. Each returns what
// the system call does (a descriptor or 0, -1 with errno set).
struct gpio_v2_line_request;
struct gpio_v2_line_values;

struct GpioCalls {
  std::function<int(const std::string& chip)> openChip;
  // GPIO_V2_GET_LINE_IOCTL on the chip; request->fd is the line's.
  std::function<int(int chipFd, gpio_v2_line_request* request)> requestLine;
  // GPIO_V2_LINE_SET_VALUES_IOCTL on the line.
  std::function<int(int lineFd, gpio_v2_line_values* values)> setValues;
  // GPIO_V2_LINE_GET_VALUES_IOCTL on the line.
  std::function<int(int lineFd, gpio_v2_line_values* values)> getValues;
  // read() of the line's edge events (struct gpio_v2_line_event each).
  std::function<long(int lineFd, void* events, unsigned long size)> readEvents;
  std::function<void(int fd)> close;
};

GpioCalls KernelGpioCalls();

struct DoorOutputSpec;
// A door's line as it is said: "gpio CHIP line N", "(active low)" after it
// where it is.
std::string GpioLineText(const DoorOutputSpec& output);
// "CHIP line N: WHAT: WHY", the system's reason for `error`; a line another
// program holds (EBUSY) said in the user's words.
std::string GpioLineError(const DoorOutputSpec& output, const std::string& what, int error);
