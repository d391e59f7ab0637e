/*
 * Reads files with a limit on how much is taken, on top of the system calls in NamedFile::System.
 * Each reader opens the name with OpenRegular(), keeps the descriptor in a Descriptor that closes
 * it on every return, and reports failure through *why. ReadUpTo() is the loop shared by the
 * readers that return text, which differ in when they stop; ReadParts() has its own loop, as it
 * keeps nothing.
 */
#include "NamedFile.h"

#include <algorithm>

#include "NamedFileSystem.h"

// What every system's files have in common: how far a file is read and what
// is said. Opening and reading are each system's own (posix/, windows/).
namespace {

// Closes the descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) NamedFile::System::Close(fd);
  }
};

// Reads until `stop` says enough, the end of the file or past `cap` bytes.
template <typename Stop>
bool ReadUpTo(int fd, std::size_t cap, std::string* text, std::string* why, Stop stop) {
  char buffer[8192];
  for (;;) {
    const long n = NamedFile::System::Read(fd, buffer, sizeof buffer, why);
    if (n < 0) return false;
    if (n == 0) return true;
    // Keeps one byte beyond the cap, by which callers tell a file that is too long from one that
    // just fits. With cap 10 and 8 bytes held, room is 3, so the text ends at 11 at most.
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

std::string NotRegular(Kind kind) {
  return std::string("it is ") + KindText(kind) + ", not a regular file";
}

std::optional<std::string> ReadWhole(const std::string& name, std::size_t cap, std::string* why) {
  Descriptor file{System::OpenRegular(name, why)};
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
  Descriptor file{System::OpenRegular(name, why)};
  if (file.fd < 0) return std::nullopt;
  std::string text;
  const auto hasLine = [](const std::string& t) { return t.find('\n') != std::string::npos; };
  if (!ReadUpTo(file.fd, cap, &text, why, hasLine)) return std::nullopt;
  const auto end = text.find('\n');
  // The line feed itself must lie within the cap: with cap 5, "abcd" and its line feed pass,
  // "abcde" and its line feed do not. A last line with no line feed may fill all 5.
  if ((end == std::string::npos && text.size() > cap) || (end != std::string::npos && end >= cap)) {
    *why = "no line within " + std::to_string(cap) + " bytes";
    return std::nullopt;
  }
  // With no line feed `end` is npos, and min() keeps the whole text.
  text.resize(std::min(end, text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::optional<std::string> ReadStart(const std::string& name, std::size_t size, std::string* why) {
  Descriptor file{System::OpenRegular(name, why)};
  if (file.fd < 0) return std::nullopt;
  std::string text;
  const auto enough = [size](const std::string& t) { return t.size() >= size; };
  if (!ReadUpTo(file.fd, size, &text, why, enough)) return std::nullopt;
  // Drops what ReadUpTo() may have kept beyond `size`.
  text.resize(std::min(size, text.size()));
  return text;
}

bool ReadParts(const std::string& name, std::size_t cap, const Part& part, std::string* why) {
  Descriptor file{System::OpenRegular(name, why)};
  if (file.fd < 0) return false;
  char buffer[8192];
  std::size_t handed = 0;
  for (;;) {
    const long n = System::Read(file.fd, buffer, sizeof buffer, why);
    if (n < 0) return false;
    if (n == 0) return true;
    handed += static_cast<std::size_t>(n);
    // Checked before the block is handed on, so `part` never gets bytes past the cap. It may
    // already have had earlier blocks when this returns false.
    if (handed > cap) {
      *why = "it is larger than " + std::to_string(cap) + " bytes";
      return false;
    }
    if (!part(buffer, static_cast<std::size_t>(n))) return true;
  }
}

bool CheckRegular(const std::string& name, Access access, std::string* why) {
  const Kind kind = KindOf(name, why);
  // KindOf() has already put the reason in *why, which NotRegular() would overwrite.
  if (kind == Kind::Missing) return false;
  if (kind != Kind::Regular) {
    *why = NotRegular(kind);
    return false;
  }
  return System::MayAccess(name, access, why);
}

}  // namespace NamedFile
