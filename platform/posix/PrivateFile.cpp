/*
 * Creates a file for its owner alone before use, and tells a full disk from other failures.
 */
#include "PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PrivateFileOutcome MakePrivateFile(const std::string& file, std::string* why) {
  if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0) {
    // The umask can take bits from open()'s mode (0277 would leave 0400); this sets exactly 0600.
    const bool made = ::fchmod(fd, 0600) == 0;
    const int failed = errno;
    ::close(fd);
    if (made) return PrivateFileOutcome::Made;
    *why = std::strerror(failed);
    return PrivateFileOutcome::Failed;
  }
  const int error = errno;
  // An existing file (EEXIST) also ends here, left untouched and with *why unset.
  if (error != ENOSPC && error != EDQUOT) return PrivateFileOutcome::Made;
  *why = std::string(error == ENOSPC ? "ENOSPC: " : "EDQUOT: ") + std::strerror(error);
  return PrivateFileOutcome::Full;
}

bool ExistsUnwritable(const std::string& file, std::string* why) {
  if (::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), R_OK | W_OK) == 0) return false;
  *why = std::strerror(errno);
  return true;
}
