#include "NamedFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

NamedFile::Kind KindOfMode(mode_t mode) {
  using NamedFile::Kind;
  if (S_ISREG(mode)) return Kind::Regular;
  if (S_ISDIR(mode)) return Kind::Directory;
  if (S_ISFIFO(mode)) return Kind::Fifo;
  if (S_ISCHR(mode)) return Kind::CharacterDevice;
  if (S_ISBLK(mode)) return Kind::BlockDevice;
  if (S_ISSOCK(mode)) return Kind::Socket;
  return Kind::Other;
}

}  // namespace

namespace NamedFile {

Kind KindOf(const std::string& name, std::string* why) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return Kind::Missing;
  }
  return KindOfMode(st.st_mode);
}

// O_NONBLOCK keeps a FIFO's open from waiting for a writer, and the kind is
// checked on what was opened, so a name swapped between a look and the open
// cannot slip through.
int System::OpenRegular(const std::string& name, std::string* why) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    // A socket cannot be opened at all: name it rather than say ENXIO.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) *why = NotRegular(KindOfMode(st.st_mode));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (const auto kind = KindOfMode(st.st_mode); kind != Kind::Regular) {
    *why = NotRegular(kind);
    ::close(fd);
    return -1;
  }
  return fd;
}

long System::Read(int fd, char* buffer, std::size_t size, std::string* why) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    *why = std::strerror(errno);
    return -1;
  }
}

void System::Close(int fd) {
  ::close(fd);
}

bool System::MayAccess(const std::string& name, Access access, std::string* why) {
  if (::access(name.c_str(), access == Access::Execute ? X_OK : R_OK) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

}  // namespace NamedFile
