#include "PortLock.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

// Where UUCP lock files are looked for, in the order QSerialPort tries them.
constexpr const char* kLockDirectories[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                            "/var/spool/uucp", "/tmp", "/run/lock"};

// "/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts_3".
std::string LockName(const std::string& device) {
  std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

std::string ProcessName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::string DeviceHolder(const std::string& device) {
  const std::string name = LockName(device);
  for (const char* directory : kLockDirectories) {
    std::ifstream lock(std::string(directory) + "/" + name);
    long pid = 0;
    if (!(lock >> pid) || pid <= 0) {
      continue;
    }
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      continue;  // a stale lock: its process is gone
    }
    const std::string process = ProcessName(pid);
    return "process " + std::to_string(pid) + (process.empty() ? "" : " (" + process + ")");
  }
  return {};
}
