#include "Net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before it.
#include <windows.h>

#include <cstring>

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

// Waits for `events` (FD_READ, FD_WRITE, ...) until the deadline or the
// stop; false with *error set. The socket's events are an event object for
// the time of the wait, so that one wait takes the stop too; one that
// happened already (bytes waiting, a socket that can be written) sets it
// at once.
bool WaitFor(SOCKET socket, long events, Net::Clock::time_point deadline, Waitable stop, std::string* error) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Net::Clock::now());
  if (left.count() <= 0) {
    *error = "no whole answer in time";
    return false;
  }
  const WSAEVENT event = ::WSACreateEvent();
  if (event == WSA_INVALID_EVENT || ::WSAEventSelect(socket, event, events) != 0) {
    *error = SocketError(::WSAGetLastError());
    if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
    return false;
  }
  const int ready = WaitForAny({Waitable(reinterpret_cast<Waitable::Native>(event)), stop}, left);
  // WSAEventSelect left the socket non-blocking, as it already was.
  ::WSAEventSelect(socket, nullptr, 0);
  ::WSACloseEvent(event);
  if (ready == 1) {
    *error = "stopped";
    return false;
  }
  if (ready != 0) {
    *error = "no whole answer in time";
    return false;
  }
  return true;
}

}  // namespace

namespace Net {

bool Stopped(Waitable stop) {
  return IsReady(stop);
}

std::string ErrnoText(int code) {
  if (code < WSABASEERR) return std::strerror(code);
  char text[256] = {};
  DWORD size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  // Without its line end and full stop, as every message of ours.
  while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == '.')) --size;
  return size > 0 ? std::string(text, size) : SocketError(code);
}

// The DNS host name (Wine's is its Linux host's), without asking Winsock,
// which would need starting first.
std::string HostName() {
  char host[256] = {};
  DWORD size = sizeof host;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, host, &size)) return {};
  return std::string(host, size);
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
    if (!WaitFor(fd, FD_CONNECT | FD_WRITE, deadline, stop_, error) ||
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
  if (!WaitFor(static_cast<SOCKET>(socket_), FD_READ | FD_CLOSE, deadline, stop_, error)) return 0;
  const int got = ::recv(static_cast<SOCKET>(socket_), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (got <= 0) {
    *error = got == 0 ? "the connection closed before the answer was whole" : SocketError(::WSAGetLastError());
    return 0;
  }
  return static_cast<std::size_t>(got);
}

}  // namespace Net
