/*
 * Turns a COM name into a device path: a device set for that number wins, otherwise the system's
 * default is used.
 */
#include "PortMap.h"

#include <cctype>

void PortMap::setDevice(int number, std::string device) {
  devices_[number] = std::move(device);
}

std::string PortMap::deviceFor(const std::string& portName) const {
  const std::string prefix = "COM";
  if (portName.size() <= prefix.size() || portName.compare(0, prefix.size(), prefix) != 0) {
    return {};
  }
  int number = 0;
  for (std::size_t i = prefix.size(); i < portName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(portName[i]);
    // Tested before the next digit is added, so number cannot overflow: COM2559 still passes,
    // COM2560 does not.
    if (!std::isdigit(c) || number > 255) {
      return {};
    }
    number = number * 10 + (c - '0');
  }
  if (number < 1) {
    return {};
  }
  const auto it = devices_.find(number);
  if (it != devices_.end()) {
    return it->second;
  }
  return DefaultDevice(number);
}
