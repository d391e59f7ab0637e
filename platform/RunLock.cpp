#include "RunLock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

std::vector<std::filesystem::path> Folders() {
  std::vector<std::filesystem::path> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    folders.emplace_back(runtime);
  }
  folders.emplace_back("/run/lock");
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (!error) folders.push_back(temp);
  return folders;
}

// Makes FILE if it is missing, never through a link (the folder may be
// everyone's), and never truncates a holder's file. Readable by all, as
// the serial ports' lock files are: a reader of another user (a service of
// its own) must be able to take the same lock. False when FILE is a link or
// cannot be made.
bool Make(const std::string& file) {
#ifndef _WIN32
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);
    ::close(fd);
    return true;
  }
  struct stat st {};
  return errno == EEXIST && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#else
  { std::ofstream(file, std::ios::app); }
  return true;
#endif
}

}  // namespace

bool RunLock::take(const std::string& name, std::string* why) {
  why->clear();
  for (const std::filesystem::path& folder : Folders()) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) continue;
    const std::string file = (folder / name).string();
    if (!Make(file)) continue;
    auto lock = std::make_unique<FileLock>();
    std::string refused;
    if (lock->take(file, &refused)) {
      file_ = file;
      lock_ = std::move(lock);
      return true;
    }
    if (refused == "in use by another program") {
      *why = file + " is " + refused;
      return false;
    }
    // Not ours to open (a link, another user's file, a read-only folder):
    // the next.
  }
  *why = "no runtime folder takes " + name;
  return true;
}
