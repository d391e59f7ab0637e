#pragma once

#include <map>
#include <string>

// Which device stands behind each COM name. COM1 is /dev/ttyS0 and COM2 is
// /dev/ttyS1, as on a PC's own serial ports, unless the user names another
// device for it (a USB adapter such as /dev/ttyUSB0, or a pseudo-terminal).
// Messages and the status text keep saying COM1 and COM2 either way.
class PortMap {
 public:
  // COM<n> is this followed by n - 1 unless named otherwise.
  static constexpr char kDefaultDevicePrefix[] = "/dev/ttyS";

  // Names the device for COM<number>.
  void setDevice(int number, std::string device);
  // The device for "COM1", "COM2", ...; empty for a name that is no COM name.
  std::string deviceFor(const std::string& portName) const;

 private:
  std::map<int, std::string> devices_;
};
