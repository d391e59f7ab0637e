#include "SocketWait.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

SocketReadiness WaitForSocket(std::intptr_t socket, bool forWriting, Waitable other,
                              std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + within;
  // poll() passes over a negative descriptor: a none beside the socket.
  pollfd fds[2] = {{static_cast<int>(socket), static_cast<short>(POLLIN | (forWriting ? POLLOUT : 0)), 0},
                   {static_cast<int>(other.native()), POLLIN, 0}};
  SocketReadiness found;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      // No wait to be had (no memory): the read that follows says what
      // the socket has to say.
      found.readable = true;
      return found;
    }
    found.readable = (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
    found.writable = (fds[0].revents & POLLOUT) != 0;
    // A connection under way that failed: its reason, taken here before a
    // read or a write (a TLS handshake's, say) takes it and says only that
    // the pipe is broken.
    found.hungUp = (fds[0].revents & (POLLERR | POLLHUP)) != 0;
    if (found.hungUp) {
      int code = 0;
      socklen_t length = sizeof code;
      if (::getsockopt(fds[0].fd, SOL_SOCKET, SO_ERROR, &code, &length) == 0) found.failed = code;
    }
    found.otherReady = fds[1].revents != 0;
    return found;
  }
}
