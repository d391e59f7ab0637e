#include "DoorOutput.h"
#include "RelayLock.h"
#include "SystemSerialLine.h"

std::unique_ptr<DoorLock> MakeDoorLock(const DoorOutputSpec& output, std::string* error) {
  if (output.kind == DoorOutputSpec::Kind::Gpio) {
    *error = "gpio: is a Linux board's line; on Windows a door is a relay: --door relay:COMn";
    return nullptr;
  }
  // The relay's COM name (COM3) stands in for COM1 of a port map of its own.
  PortMap ports;
  ports.setDevice(1, output.device);
  return std::make_unique<RelayLock>(output, MakeSystemSerialLine(ports));
}

std::unique_ptr<DoorInput> MakeDoorInput(const DoorOutputSpec& /*output*/, std::string* error) {
  *error = "gpio: is a Linux board's line: Windows has no door inputs";
  return nullptr;
}
