#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// flock(), not fcntl() locks: SQLite takes fcntl locks on the same file, and
// the two kinds never meet on a local file system.
FileLockOutcome FileLock::take(const std::string& file, std::string* why) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return FileLockOutcome::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held_ = fd;
    return FileLockOutcome::Taken;
  }
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) {
    *why = "in use by another program";
    return FileLockOutcome::HeldByAnother;
  }
  *why = std::strerror(error);
  return FileLockOutcome::Failed;
}

bool FileLock::Free(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);  // and the shared lock with it
  return free;
}

FileLock::~FileLock() {
  if (held_ >= 0) ::close(static_cast<int>(held_));
}
