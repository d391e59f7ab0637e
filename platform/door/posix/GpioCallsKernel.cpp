/*
 * Fills a GpioCalls with thin wrappers around the system calls. Each result and errno pass through
 * unchanged, so the caller does the checking, and retries nothing by itself.
 */
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "GpioCalls.h"

GpioCalls KernelGpioCalls() {
  GpioCalls calls;
  // O_CLOEXEC keeps the chip's descriptor out of programs this process executes.
  calls.openChip = [](const std::string& chip) { return ::open(chip.c_str(), O_RDWR | O_CLOEXEC); };
  calls.requestLine = [](int chipFd, gpio_v2_line_request* request) {
    return ::ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, request);
  };
  calls.setValues = [](int lineFd, gpio_v2_line_values* values) {
    return ::ioctl(lineFd, GPIO_V2_LINE_SET_VALUES_IOCTL, values);
  };
  calls.getValues = [](int lineFd, gpio_v2_line_values* values) {
    return ::ioctl(lineFd, GPIO_V2_LINE_GET_VALUES_IOCTL, values);
  };
  calls.readEvents = [](int lineFd, void* events, unsigned long size) {
    return static_cast<long>(::read(lineFd, events, size));
  };
  calls.close = [](int fd) { ::close(fd); };
  return calls;
}
