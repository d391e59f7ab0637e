/*
 * Puts a GPIO line's settings into words, for a description or an error; EBUSY gets a text of its
 * own, since another holder is the likely cause.
 */
#include <cerrno>
#include <cstring>

#include "DoorOutput.h"
#include "GpioCalls.h"

std::string GpioLineText(const DoorOutputSpec& output) {
  return "gpio " + output.device + " line " + std::to_string(output.line) + (output.activeLow ? " (active low)" : "");
}

std::string GpioLineError(const DoorOutputSpec& output, const std::string& what, int error) {
  const std::string why = error == EBUSY ? "in use by another program" : std::strerror(error);
  return output.device + " line " + std::to_string(output.line) + ": " + what + ": " + why;
}
