#include "PortLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The process id in a regular lock file, read without ever blocking; 0
// when there is none.
long LockPid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  char text[64] = {};
  ssize_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  // A binary pid (4 bytes) is the old form; QSerialPort and ours write text.
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? pid : 0;
}

}  // namespace

std::string RealDevicePath(const std::string& device) {
  char real[PATH_MAX];
  return ::realpath(device.c_str(), real) != nullptr ? std::string(real) : device;
}

std::string StrangeLockFile(const std::string& device) {
  const std::string name = LockName(device);
  for (const char* directory : kLockDirectories) {
    const std::string path = std::string(directory) + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
  }
  return {};
}

std::string DeviceHolder(const std::string& device) {
  const std::string name = LockName(device);
  for (const char* directory : kLockDirectories) {
    const long pid = LockPid(std::string(directory) + "/" + name);
    if (pid == 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      continue;  // a stale lock: its process is gone
    }
    const std::string process = ProcessName(pid);
    return "process " + std::to_string(pid) + (process.empty() ? "" : " (" + process + ")");
  }
  return {};
}
