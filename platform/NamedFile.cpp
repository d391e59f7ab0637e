#include "NamedFile.h"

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

std::string NotRegular(NamedFile::Kind kind) {
  return std::string("it is ") + NamedFile::KindText(kind) + ", not a regular file";
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file without blocking: O_NONBLOCK keeps a FIFO's open
// from waiting for a writer, and the kind is checked on what was opened,
// so a name swapped between a look and the open cannot slip through.
int OpenRegular(const std::string& name, std::string* why) {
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
  if (const auto kind = KindOfMode(st.st_mode); kind != NamedFile::Kind::Regular) {
    *why = NotRegular(kind);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until `stop` says enough, the end of the file or `cap` bytes.
template <typename Stop>
bool ReadUpTo(int fd, std::size_t cap, std::string* text, std::string* why, Stop stop) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    const std::size_t room = cap + 1 - text->size();
    text->append(buffer, std::min(static_cast<std::size_t>(n), room));
    if (stop(*text) || text->size() > cap) return true;
  }
}

}  // namespace

namespace NamedFile {

const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::Regular: return "a regular file";
    case Kind::Directory: return "a directory";
    case Kind::Fifo: return "a FIFO";
    case Kind::CharacterDevice: return "a device";
    case Kind::BlockDevice: return "a block device";
    case Kind::Socket: return "a socket";
    case Kind::Missing: return "nothing";
    case Kind::Other: break;
  }
  return "no file";
}

Kind KindOf(const std::string& name, std::string* why) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return Kind::Missing;
  }
  return KindOfMode(st.st_mode);
}

std::optional<std::string> ReadWhole(const std::string& name, std::size_t cap, std::string* why) {
  Descriptor file{OpenRegular(name, why)};
  if (file.fd < 0) return std::nullopt;
  std::string text;
  if (!ReadUpTo(file.fd, cap, &text, why, [](const std::string&) { return false; })) return std::nullopt;
  if (text.size() > cap) {
    *why = "it is larger than " + std::to_string(cap) + " bytes";
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> ReadFirstLine(const std::string& name, std::size_t cap, std::string* why) {
  Descriptor file{OpenRegular(name, why)};
  if (file.fd < 0) return std::nullopt;
  std::string text;
  const auto hasLine = [](const std::string& t) { return t.find('\n') != std::string::npos; };
  if (!ReadUpTo(file.fd, cap, &text, why, hasLine)) return std::nullopt;
  const auto end = text.find('\n');
  if ((end == std::string::npos && text.size() > cap) || (end != std::string::npos && end >= cap)) {
    *why = "no line within " + std::to_string(cap) + " bytes";
    return std::nullopt;
  }
  text.resize(std::min(end, text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

bool CheckRegular(const std::string& name, int mode, std::string* why) {
  const Kind kind = KindOf(name, why);
  if (kind == Kind::Missing) return false;
  if (kind != Kind::Regular) {
    *why = NotRegular(kind);
    return false;
  }
  if (::access(name.c_str(), mode) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace NamedFile
