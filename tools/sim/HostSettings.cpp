// termios2 lives in the kernel's own header, which cannot share a file with
// glibc's <termios.h>; this file holds all the use made of it.
#include "HostSettings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

unsigned StandardRate(unsigned code) {
  switch (code) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

const char* ParityName(const HostSettings& s) {
  if (s.stickParity) return s.oddParity ? "mark parity" : "space parity";
  if (!s.parityEnabled) return "no parity";
  return s.oddParity ? "odd parity" : "even parity";
}

}  // namespace

std::string HostSettings::describe() const {
  return std::to_string(baudRate) + " bit/s, " + std::to_string(dataBits) + " data bits, " +
         ParityName(*this) + ", " + std::to_string(stopBits) + " stop bit" +
         (stopBits == 1 ? "" : "s");
}

std::optional<HostSettings> ReadHostSettings(int fd) {
  // On a pseudo-terminal the master's termios requests act on the slave,
  // so this reads what the host set.
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    return std::nullopt;
  }
  HostSettings s;
  const unsigned code = t.c_cflag & CBAUD;
  s.baudRate = code == BOTHER ? t.c_ospeed : StandardRate(code);
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
  }
  s.parityEnabled = (t.c_cflag & PARENB) != 0;
  s.stickParity = (t.c_cflag & CMSPAR) != 0;
  s.oddParity = (t.c_cflag & PARODD) != 0;
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
          (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK)) == 0 &&
          (t.c_oflag & OPOST) == 0;
  s.hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
  s.softwareFlow = (t.c_iflag & (IXON | IXOFF)) != 0;
  s.receiver = (t.c_cflag & CREAD) != 0;
  s.ignoresModem = (t.c_cflag & CLOCAL) != 0;
  return s;
}

bool ForgetHostParity(int fd) {
  // termios2, so that a speed that is no standard rate stays as it is.
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  if ((t.c_cflag & (PARENB | PARODD | CMSPAR)) == 0) return true;
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
  return ioctl(fd, TCSETS2, &t) == 0;
}
