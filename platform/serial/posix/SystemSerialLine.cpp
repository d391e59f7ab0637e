/*
 * Makes the POSIX terminal line the program's serial line, with its default termios writer.
 */
#include "SystemSerialLine.h"

#include "PosixSerialLine.h"

std::unique_ptr<SerialLine> MakeSystemSerialLine(PortMap ports) {
  return std::make_unique<PosixSerialLine>(std::move(ports));
}
