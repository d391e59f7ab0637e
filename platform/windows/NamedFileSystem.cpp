#include "NamedFileSystem.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "Utf16.h"

namespace {

NamedFile::Kind KindOfMode(unsigned short mode) {
  using NamedFile::Kind;
  switch (mode & _S_IFMT) {
    case _S_IFREG: return Kind::Regular;
    case _S_IFDIR: return Kind::Directory;
    case _S_IFIFO: return Kind::Fifo;  // a pipe
    case _S_IFCHR: return Kind::CharacterDevice;  // NUL, CON, COM1
    default: return Kind::Other;
  }
}

// "NUL", "COM1", "\\.\COM1": a name the system knows as a device.
bool IsDeviceName(const std::string& name) {
  std::string device = name;
  if (device.rfind("\\\\.\\", 0) == 0) device = device.substr(4);
  if (device.empty() || device.find_first_of("\\/:") != std::string::npos) return false;
  wchar_t target[512];
  return ::QueryDosDeviceW(Widen(device).c_str(), target, 512) != 0;
}

}  // namespace

namespace NamedFile {

Kind KindOf(const std::string& name, std::string* why) {
  struct _stat64 st {};
  if (::_wstat64(Widen(name).c_str(), &st) != 0) {
    *why = std::strerror(errno);
    // A device's name (NUL, COM1, \\.\COM1) is no file to stat, yet it is
    // there: looked up, never opened (opening a port can itself wait).
    return IsDeviceName(name) ? Kind::CharacterDevice : Kind::Missing;
  }
  return KindOfMode(st.st_mode);
}

// The kind is looked at before the open as well as after it: opening a
// device (COM1) or a pipe on Windows can itself wait.
int System::OpenRegular(const std::string& name, std::string* why) {
  if (const Kind kind = KindOf(name, why); kind != Kind::Regular) {
    if (kind != Kind::Missing) *why = NotRegular(kind);
    return -1;
  }
  const int fd = ::_wopen(Widen(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0 || KindOfMode(st.st_mode) != Kind::Regular) {
    *why = NotRegular(KindOfMode(st.st_mode));
    ::_close(fd);
    return -1;
  }
  return fd;
}

long System::Read(int fd, char* buffer, std::size_t size, std::string* why) {
  const int n = ::_read(fd, buffer, static_cast<unsigned>(size));
  if (n < 0) *why = std::strerror(errno);
  return n;
}

void System::Close(int fd) {
  ::_close(fd);
}

bool System::MayAccess(const std::string& name, Access access, std::string* why) {
  // Windows runs what it may read; whether it is a program is its name's.
  (void)access;
  if (::_waccess(Widen(name).c_str(), 4) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

}  // namespace NamedFile
