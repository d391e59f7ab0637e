// What our line settings mean in termios2; the kernel call itself is in
// LineTermiosKernel.cpp.
#include "LineTermios.h"

#include <asm/termbits.h>

namespace {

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

bool WriteReaderTermios(int fd, int baudRate, std::string* error, const TermiosWriter& write) {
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

bool ResetTermios(int fd, std::string* error, const TermiosWriter& write) {
  termios2 t = RawLine();
  t.c_cflag |= B9600;
  t.c_ispeed = 9600;
  t.c_ospeed = 9600;
  return write(fd, t, error);
}
