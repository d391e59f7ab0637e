#pragma once

#include <string>

// Who holds a serial device, as far as the system tells: the process named
// in the device's UUCP lock file (LCK..ttyUSB0, the kind QSerialPort and
// other serial programs take) when that process still runs. Empty when no
// living process is named.
std::string DeviceHolder(const std::string& device);
