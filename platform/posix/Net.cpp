/*
 * Runs a TCP connection on a non-blocking socket, so that waits can end at a deadline or a stop.
 * connect() tries the resolved addresses in turn and keeps the one that succeeds in socket_;
 * send() and receive() then use it until the destructor closes it.
 */
#include "Net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Waits for `events` on fd until the deadline; false with *error set when
// the deadline or a stop came first. An interrupted wait goes on towards
// the same deadline.
bool WaitFor(int fd, short events, Net::Clock::time_point deadline, Waitable stop, std::string* error) {
  for (;;) {
    // Rounded up: 0.3 ms left becomes a poll of 1 ms, where cutting it to 0 would end the wait
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Net::Clock::now());
    if (left.count() <= 0) {
      *error = "no whole answer in time";
      return false;
    }
    pollfd fds[2] = {{fd, events, 0}, {static_cast<int>(stop.native()), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
    // Checked before the socket's own readiness: when both come at once, the stop wins.
    if (fds[1].revents != 0) {
      *error = "stopped";
      return false;
    }
    if (ready > 0) return true;
  }
}

}  // namespace

namespace Net {

bool Stopped(Waitable stop) {
  return IsReady(stop);
}

std::string ErrnoText(int code) {
  return std::strerror(code);
}

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

bool IsIpv6Address(const std::string& text) {
  // inet_pton() takes no zone, so "%eth0" is cut off first; without a '%' the whole text is kept.
  const std::string address = text.substr(0, text.find('%'));
  in6_addr parsed{};
  return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

Connection::~Connection() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool Connection::connect(const std::string& host, int port, Clock::time_point deadline, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    *error = gai_strerror(rc);
    return false;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      *error = std::strerror(errno);
      ::close(fd);
      fd = -1;
      continue;
    }
    int soError = 0;
    socklen_t length = sizeof soError;
    // Ends the whole loop, not just this address: the deadline and the stop are shared by all of
    // them.
    if (!WaitFor(fd, POLLOUT, deadline, stop_, error)) {
      ::close(fd);
      fd = -1;
      break;
    }
    // Writable only means that the attempt has ended; SO_ERROR tells how, and a refusal moves on
    // to the next address.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
      *error = std::strerror(soError);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  socket_ = fd;
  return fd >= 0;
}

bool Connection::send(const std::uint8_t* data, std::size_t size, std::string* error) {
  if (::send(static_cast<int>(socket_), data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) return true;
  *error = std::strerror(errno);
  return false;
}

// Gives what has arrived so far, perhaps only part of an answer; 0 means failure, the peer's
// orderly close included.
std::size_t Connection::receive(std::uint8_t* buffer, std::size_t size, Clock::time_point deadline,
                                std::string* error) {
  if (!WaitFor(static_cast<int>(socket_), POLLIN, deadline, stop_, error)) return 0;
  const ssize_t got = ::recv(static_cast<int>(socket_), buffer, size, 0);
  if (got <= 0) {
    *error = got == 0 ? "the connection closed before the answer was whole" : std::strerror(errno);
    return 0;
  }
  return static_cast<std::size_t>(got);
}

}  // namespace Net
