#pragma once

#include <optional>
#include <string>

// The line settings a host program gave its end of a pseudo-terminal, read
// from our end. Speeds that are no standard rate (14400) are read too.
struct HostSettings {
  unsigned baudRate = 0;
  int dataBits = 0;
  bool parityEnabled = false;  // PARENB
  bool stickParity = false;    // CMSPAR
  bool oddParity = false;      // PARODD
  int stopBits = 1;
  bool raw = false;           // no line editing, echo, signals or translation
  bool hardwareFlow = false;  // CRTSCTS
  bool softwareFlow = false;  // IXON or IXOFF
  bool receiver = false;      // CREAD
  bool ignoresModem = false;  // CLOCAL

  // Mark parity is sticky odd parity: every parity bit is 1. A pseudo-
  // terminal clears PARENB (and forces CS8) whatever the host asks, so the
  // sticky and odd flags are what tell mark parity there.
  bool markParity() const { return stickParity && oddParity; }
  // "9600 bit/s, 8 data bits, mark parity, 1 stop bit"
  std::string describe() const;
};

std::optional<HostSettings> ReadHostSettings(int fd);

// Takes the parity a host set off the line again (no parity, as the
// pseudo-terminal started), leaving every other setting as it is. This
// kernel's pseudo-terminal refuses with EINVAL a request with PARENB whose
// parity it already holds once PARENB is dropped: a host that sets mark
// parity a second time (each turn-on) would fail. False when the line could
// not be read or set.
bool ForgetHostParity(int fd);
