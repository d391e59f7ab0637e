#pragma once

#include <string>

// The UUCP lock files (LCK..ttyUSB0) that serial programs take for a
// device, ours among them. Plain C++, so that the simulator can ask too.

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

// The lock file of one device, held while the port is open: created anew
// (never through a link), naming this process, in the first lock folder we
// may write. A lock whose process is gone is taken over.
class PortLockFile {
 public:
  PortLockFile() = default;
  ~PortLockFile() { release(); }
  PortLockFile(const PortLockFile&) = delete;
  PortLockFile& operator=(const PortLockFile&) = delete;

  // False with *holder set ("process 4711 (kestrova-read)") when a living
  // process holds the device. Where no lock folder can be written there is
  // nothing to take, and that is no failure: the device's own exclusive
  // open still keeps a second program out.
  bool take(const std::string& device, std::string* holder);
  void release();

 private:
  std::string path_;
};
