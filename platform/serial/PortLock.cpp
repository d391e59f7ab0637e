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

// Where UUCP lock files are looked for, in the order serial programs try
// them; /var/lock is /run/lock on a current system.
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
  // A binary pid (4 bytes) is the old form; ours, Qt's and HDB's are text.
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

bool PortLockFile::take(const std::string& device, std::string* holder) {
  release();
  const std::string name = LockName(device);
  for (const char* directory : kLockDirectories) {
    if (::access(directory, W_OK) != 0) continue;
    const std::string path = std::string(directory) + "/" + name;
    // Twice at most: once more after a stale lock was removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        // Readable by everyone whatever the umask (a service's UMask=0077
        // would make it 0600): another user's program must read who holds
        // the port, or it can only say "in use by another program".
        ::fchmod(fd, 0644);
        // The process id first, as every reader of lock files expects, then
        // the program and the host, as Qt's lock files have them.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const std::string text = std::to_string(::getpid()) + "\n" + ProcessName(::getpid()) + "\n" + host + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
          ::unlink(path.c_str());
          return true;  // a full disk is no holder: the exclusive open still counts
        }
        path_ = path;
        return true;
      }
      if (errno != EEXIST) break;
      if (const std::string who = DeviceHolder(device); !who.empty()) {
        *holder = who;
        return false;
      }
      ::unlink(path.c_str());  // its process is gone
    }
    return true;
  }
  return true;
}

void PortLockFile::release() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}
