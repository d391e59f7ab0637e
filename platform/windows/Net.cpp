#include "Net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Winsock is started once, for the program's life.
bool Started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::string SocketError(int code) {
  return "socket error " + std::to_string(code);
}

// Waits for `events` until the deadline; false with *error set. Windows has
// no stop descriptor yet: the deadline alone bounds the wait.
bool WaitFor(SOCKET socket, short events, Net::Clock::time_point deadline, std::string* error) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Net::Clock::now());
  if (left.count() <= 0) {
    *error = "no whole answer in time";
    return false;
  }
  WSAPOLLFD fd{socket, events, 0};
  const int ready = ::WSAPoll(&fd, 1, static_cast<INT>(left.count()));
  if (ready < 0) {
    *error = SocketError(::WSAGetLastError());
    return false;
  }
  if (ready == 0) {
    *error = "no whole answer in time";
    return false;
  }
  return true;
}

}  // namespace

namespace Net {

bool Stopped(int) {
  return false;
}

bool IsIpv6Address(const std::string& text) {
  const std::string address = text.substr(0, text.find('%'));
  in6_addr parsed{};
  return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

Connection::~Connection() {
  if (socket_ >= 0) ::closesocket(static_cast<SOCKET>(socket_));
}

bool Connection::connect(const std::string& host, int port, Clock::time_point deadline, std::string* error) {
  if (!Started()) {
    *error = "no sockets";
    return false;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    *error = SocketError(rc);
    return false;
  }
  SOCKET fd = INVALID_SOCKET;
  for (addrinfo* a = found; a != nullptr && fd == INVALID_SOCKET; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ::ioctlsocket(fd, FIONBIO, &nonBlocking);
    if (::connect(fd, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
      *error = SocketError(::WSAGetLastError());
      ::closesocket(fd);
      fd = INVALID_SOCKET;
      continue;
    }
    int soError = 0;
    int length = sizeof soError;
    if (!WaitFor(fd, POLLOUT, deadline, error) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0 || soError != 0) {
      if (soError != 0) *error = SocketError(soError);
      ::closesocket(fd);
      fd = INVALID_SOCKET;
    }
  }
  ::freeaddrinfo(found);
  if (fd == INVALID_SOCKET) return false;
  socket_ = static_cast<std::intptr_t>(fd);
  return true;
}

bool Connection::send(const std::uint8_t* data, std::size_t size, std::string* error) {
  const int sent = ::send(static_cast<SOCKET>(socket_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
  if (sent == static_cast<int>(size)) return true;
  *error = SocketError(::WSAGetLastError());
  return false;
}

std::size_t Connection::receive(std::uint8_t* buffer, std::size_t size, Clock::time_point deadline,
                                std::string* error) {
  if (!WaitFor(static_cast<SOCKET>(socket_), POLLIN, deadline, error)) return 0;
  const int got = ::recv(static_cast<SOCKET>(socket_), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (got <= 0) {
    *error = got == 0 ? "the connection closed before the answer was whole" : SocketError(::WSAGetLastError());
    return 0;
  }
  return static_cast<std::size_t>(got);
}

}  // namespace Net
