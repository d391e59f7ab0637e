#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// Reads what has been written to the other end of a pseudo-terminal,
// waiting up to a second for the first byte and 50 ms for each next burst.
inline std::vector<std::uint8_t> ReadArrived(int fd) {
  std::vector<std::uint8_t> bytes;
  pollfd pfd{fd, POLLIN, 0};
  while (::poll(&pfd, 1, bytes.empty() ? 1000 : 50) > 0) {
    std::uint8_t buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}
