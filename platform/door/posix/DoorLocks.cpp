#include "DoorOutput.h"
#include "GpioInput.h"
#include "GpioLock.h"
#include "RelayLock.h"
#include "SystemSerialLine.h"

std::unique_ptr<DoorLock> MakeDoorLock(const DoorOutputSpec& spec, std::string* /*error*/) {
  if (spec.kind == DoorOutputSpec::Kind::Gpio) return std::make_unique<GpioLock>(spec, KernelGpioCalls());
  // The relay's device stands in for COM1 of a port map of its own.
  PortMap ports;
  ports.setDevice(1, spec.device);
  return std::make_unique<RelayLock>(spec, MakeSystemSerialLine(ports));
}

std::unique_ptr<DoorInput> MakeDoorInput(const DoorOutputSpec& spec, std::string* /*error*/) {
  return std::make_unique<GpioInput>(spec, KernelGpioCalls());
}
