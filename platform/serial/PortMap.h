#pragma once

#include <map>
#include <string>

// Which device stands behind each COM name. On POSIX COM1 is /dev/ttyS0
// and COM2 is /dev/ttyS1, as on a PC's own serial ports; on Windows COM1 is
// Windows' own COM1. Unless the user names another device for it (a USB
// adapter such as /dev/ttyUSB0, a pseudo-terminal, or Windows' COM3).
// Messages and the status text keep saying COM1 and COM2 either way.
class PortMap {
 public:
  // On POSIX, COM<n> is this followed by n - 1 unless named otherwise.
  static constexpr char kDefaultDevicePrefix[] = "/dev/ttyS";
  // The device of COM<n> unless named otherwise, each system's own
  // (platform/posix/PortNames.cpp, platform/windows/).
  static std::string DefaultDevice(int number);

  // Names the device for COM<number>.
  void setDevice(int number, std::string device);
  // The device for "COM1", "COM2", ...; empty for a name that is no COM name.
  std::string deviceFor(const std::string& portName) const;

 private:
  std::map<int, std::string> devices_;
};
