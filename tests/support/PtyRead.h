#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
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

// The bytes a terminal holds that nobody has read yet; -1 when it cannot say.
inline int Unread(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// Waits until the terminal `fd` holds `count` unread bytes (what its other
// end wrote has reached it), two seconds at most: the first bytes end a
// poll(), the rest of a write split on its way are looked for at once.
inline bool ArrivedUnread(int fd, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int unread = 0;
  while ((unread = Unread(fd)) >= 0 && unread < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) < 0) return false;
  }
  return unread >= count;
}
