#pragma once

#include <memory>

#include "PortMap.h"
#include "SerialLine.h"

// This system's serial line: termios on POSIX, the Win32 comm calls on
// Windows (platform/posix/SystemSerialLine.cpp, platform/windows/).
std::unique_ptr<SerialLine> MakeSystemSerialLine(PortMap ports);
