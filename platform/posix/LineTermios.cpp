#include "LineTermios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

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

bool write(int fd, const termios2& t, std::string* error) {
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

termios2 RawLine() {
  termios2 t{};
  // No input processing: no parity marking or stripping, no CR/NL
  // translation, no XON/XOFF. No output processing, no echo, no signals.
  t.c_iflag = IGNBRK;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // Receiver on, modem status lines ignored, DTR dropped on the last close
  // (the reader switches off with it); no hardware flow control.
  t.c_cflag = CS8 | CREAD | CLOCAL | HUPCL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

bool WriteReaderTermios(int fd, int baudRate, std::string* error) {
  if (baudRate <= 0) {
    *error = "Unsupported speed: " + std::to_string(baudRate);
    return false;
  }
  termios2 t = RawLine();
  // Mark parity: parity on, sticky, odd: every parity bit is 1.
  t.c_cflag |= PARENB | CMSPAR | PARODD | BOTHER;
  t.c_ispeed = static_cast<speed_t>(baudRate);
  t.c_ospeed = static_cast<speed_t>(baudRate);
  return write(fd, t, error);
}

bool ResetTermios(int fd, std::string* error) {
  termios2 t = RawLine();
  t.c_cflag |= B9600;
  t.c_ispeed = 9600;
  t.c_ospeed = 9600;
  return write(fd, t, error);
}
