/*
 * Makes the Win32 COM port line the program's serial line, with the system's own calls.
 */
#include "SystemSerialLine.h"

#include "Win32SerialLine.h"

std::unique_ptr<SerialLine> MakeSystemSerialLine(PortMap ports) {
  return std::make_unique<Win32SerialLine>(std::move(ports));
}
