#include "DoorOutput.h"
#include "GpioInput.h"
#include "GpioLock.h"
#include "RelayLock.h"
#include "SystemSerialLine.h"

std::unique_ptr<DoorLock> MakeDoorLock(const DoorOutputSpec& output, std::string* /*error*/) {
  if (output.kind == DoorOutputSpec::Kind::Gpio) return std::make_unique<GpioLock>(output, KernelGpioCalls());
  // The relay's device stands in for COM1 of a port map of its own.
  PortMap ports;
  ports.setDevice(1, output.device);
  return std::make_unique<RelayLock>(output, MakeSystemSerialLine(ports));
}

std::unique_ptr<DoorInput> MakeDoorInput(const DoorOutputSpec& output, std::string* /*error*/) {
  return std::make_unique<GpioInput>(output, KernelGpioCalls());
}
