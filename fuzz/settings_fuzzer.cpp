// Parses any text as the window's settings file. What it names must be a
// device for COM1 or COM2 that is one whole line's value, never empty; the
// other COM names stay unnamed; nothing may crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PortMap.h"
#include "PortOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PortMap ports;
  ParsePortSettings(text, ports);
  for (const char* port : {"COM1", "COM2"}) {
    const std::string device = ports.deviceFor(port);
    if (device.empty() || device.find('\n') != std::string::npos) std::abort();
  }
  if (ports.deviceFor("COM3") != std::string(PortMap::kDefaultDevicePrefix) + "2") std::abort();
  return 0;
}
