#pragma once

#include <string>

// The UUCP lock files (LCK..ttyUSB0) that QSerialPort and other serial
// programs take for a device. Plain C++, so that the simulator can ask too.

// The device's own path: symlinks (/dev/serial/by-id/..., a link of the
// user's) resolved, so that every name of one device shares one lock file.
// The path as given when it does not resolve.
std::string RealDevicePath(const std::string& device);

// A lock file of the device that is there but no regular file (a FIFO, a
// device): reading it could block for good, so the port is not opened.
// Empty when there is none.
std::string StrangeLockFile(const std::string& device);

// Who holds a serial device, as far as the system tells: the process named
// in the device's lock file when that process still runs. Empty when no
// living process is named.
std::string DeviceHolder(const std::string& device);
