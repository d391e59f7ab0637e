#include <cerrno>
#include <cstring>

#include "DoorOutput.h"
#include "GpioCalls.h"

std::string GpioLineText(const DoorOutputSpec& spec) {
  return "gpio " + spec.device + " line " + std::to_string(spec.line) + (spec.activeLow ? " (active low)" : "");
}

std::string GpioLineError(const DoorOutputSpec& spec, const std::string& what, int error) {
  const std::string why = error == EBUSY ? "in use by another program" : std::strerror(error);
  return spec.device + " line " + std::to_string(spec.line) + ": " + what + ": " + why;
}
