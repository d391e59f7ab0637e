/*
 * Wraps Winsock's IPv4 loopback TCP sockets, turning each SOCKET into an integer and
 * INVALID_SOCKET into -1. Listen is also what starts Winsock, so it has to run before Connect or
 * StartConnect in a process that has not started it otherwise. Accept and Receive wait in Ready
 * first, which limits how long they block.
 */
#include "TestSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// A hang-up or an error on the socket also makes WSAPoll return above 0, so the call that follows
// reports it.
bool Ready(std::intptr_t socket, std::chrono::milliseconds within) {
  WSAPOLLFD pfd{static_cast<SOCKET>(socket), POLLIN, 0};
  return ::WSAPoll(&pfd, 1, static_cast<INT>(within.count())) > 0;
}

}  // namespace

namespace TestSocket {

std::intptr_t Listen(int* port) {
  // A static local is initialised once, even with several threads calling, so WSAStartup runs a
  // single time and later calls reuse its result.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // Binding to port 0 lets the system choose a free port, which getsockname then writes into
  // address.
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return static_cast<std::intptr_t>(listener);
}

std::intptr_t Connect(int port) {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (socket != INVALID_SOCKET && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return static_cast<std::intptr_t>(socket);
  }
  if (socket != INVALID_SOCKET) ::closesocket(socket);
  return -1;
}

std::intptr_t StartConnect(int port) {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return -1;
  // Non-blocking mode has to be set before connect, or connect would wait for the outcome instead
  // of returning with the attempt under way.
  u_long nonBlocking = 1;
  ::ioctlsocket(socket, FIONBIO, &nonBlocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return static_cast<std::intptr_t>(socket);
}

std::intptr_t Accept(std::intptr_t listener, std::chrono::milliseconds within) {
  if (!Ready(listener, within)) return -1;
  const SOCKET socket = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  // SOCKET is unsigned, so failure is tested against INVALID_SOCKET before the conversion to a
  // signed integer.
  return socket == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(socket);
}

bool Send(std::intptr_t socket, const void* data, std::size_t size) {
  return ::send(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(size), 0) ==
         static_cast<int>(size);
}

long Receive(std::intptr_t socket, void* buffer, std::size_t size, std::chrono::milliseconds within) {
  if (!Ready(socket, within)) return -1;
  // recv gives 0 for an orderly close and SOCKET_ERROR, which is -1, for a failure.
  return ::recv(static_cast<SOCKET>(socket), static_cast<char*>(buffer), static_cast<int>(size), 0);
}

void Close(std::intptr_t socket) {
  ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace TestSocket
