// The kernel's termios2 calls, kept in this one file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "LineTermios.h"

namespace {

// The classic termios's speed code for a standard rate; 0 for another.
speed_t SpeedCode(speed_t rate) {
  switch (rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return 0;
  }
}

}  // namespace

bool WriteTermios2(int fd, const termios2& t, std::string* error) {
  if (ioctl(fd, TCSETS2, &t) == 0) return true;
  // Where termios2 is not there (an emulator such as qemu-user, an old
  // kernel), a standard rate still goes through the classic call, the
  // kernel's own struct without glibc's: the same flags, the speed as a code.
  const int failure = errno;
  const speed_t code = SpeedCode(t.c_ospeed);
  if ((failure == ENOSYS || failure == EINVAL || failure == ENOTTY) && code != 0) {
    struct termios classic {};
    classic.c_iflag = t.c_iflag;
    classic.c_oflag = t.c_oflag;
    classic.c_lflag = t.c_lflag;
    classic.c_cflag = (t.c_cflag & ~(CBAUD | CIBAUD)) | code;
    for (std::size_t i = 0; i < NCCS; ++i) classic.c_cc[i] = t.c_cc[i];
    if (ioctl(fd, TCSETS, &classic) == 0) return true;
  }
  *error = std::strerror(failure);
  return false;
}
