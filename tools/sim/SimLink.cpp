#include "SimLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Where the symbolic link `link` points; "" when it is none.
std::string Target(const std::string& link) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// A pseudo-terminal's device end stays in /dev/pts/ only while its maker
// holds it open: such a target is in use.
bool IsOpenPseudoTerminal(const std::string& path) {
  struct stat st {};
  return path.rfind("/dev/pts/", 0) == 0 && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

LinkOutcome MakeSimLink(const std::string& link, const std::string& device, std::string* why) {
  // Two tries: a link that another simulator made between our look and
  // our symlink() is looked at again, and then refused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        *why = link + " exists and is no symbolic link";
        return LinkOutcome::NoLink;
      }
      const std::string target = Target(link);
      if (target != device && IsOpenPseudoTerminal(target)) {
        *why = link + " links to " + target + ", a pseudo-terminal still open (another simulator's): give another link";
        return LinkOutcome::Held;
      }
      // Left by a simulator that ended (or ours already).
      if (unlink(link.c_str()) != 0 && errno != ENOENT) {
        *why = "cannot replace " + link + ": " + std::strerror(errno);
        return LinkOutcome::Failed;
      }
    }
    if (symlink(device.c_str(), link.c_str()) == 0) return LinkOutcome::Made;
    if (errno != EEXIST) break;
  }
  *why = "cannot link " + link + ": " + std::strerror(errno);
  return LinkOutcome::Failed;
}

bool RemoveOwnSimLink(const std::string& link, const std::string& device) {
  return Target(link) == device && unlink(link.c_str()) == 0;
}
