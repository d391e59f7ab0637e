/*
 * Wraps IPv4 loopback TCP sockets, passing each descriptor as an integer. A server calls Listen,
 * hands the port to the client side, then takes connections with Accept. Accept and Receive first
 * wait in Ready, which puts a time limit on calls that would otherwise block. The caller closes
 * each socket it gets.
 */
#include "TestSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A closed or failed peer also ends the poll, so Receive goes on to recv and learns of it there. A
// time-out and a failed poll both give false.
bool Ready(std::intptr_t socket, std::chrono::milliseconds within) {
  pollfd pfd{static_cast<int>(socket), POLLIN, 0};
  return ::poll(&pfd, 1, static_cast<int>(within.count())) > 0;
}

}  // namespace

namespace TestSocket {

std::intptr_t Listen(int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left 0, so bind picks a free one and getsockname reads it back into address.
  // *port is written only on success.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

std::intptr_t Connect(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
  if (socket >= 0) ::close(socket);
  return -1;
}

std::intptr_t StartConnect(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // On a non-blocking socket connect normally returns -1 with EINPROGRESS, so its result decides
  // nothing here; the caller finds the outcome on the socket.
  [[maybe_unused]] const int started = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return socket;
}

std::intptr_t Accept(std::intptr_t listener, std::chrono::milliseconds within) {
  if (!Ready(listener, within)) return -1;
  return ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

bool Send(std::intptr_t socket, const void* data, std::size_t size) {
  // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default end
  // the test process. A partial send also counts as false.
  return ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

long Receive(std::intptr_t socket, void* buffer, std::size_t size, std::chrono::milliseconds within) {
  if (!Ready(socket, within)) return -1;
  return static_cast<long>(::recv(static_cast<int>(socket), buffer, size, 0));
}

void Close(std::intptr_t socket) {
  ::close(static_cast<int>(socket));
}

}  // namespace TestSocket
