#include "SocketWait.h"

#include <winsock2.h>

namespace {

// What the socket has now, without waiting: select() sees bytes, a closed
// or failed connection and room to write as they stand. An event that
// WSAEventSelect records is only a change (room to write is said once,
// after the connection or a send that was refused for want of room), so
// what stands already is looked at first.
bool Now(SOCKET socket, bool forWriting, SocketReadiness* found) {
  fd_set reads;
  fd_set writes;
  fd_set failures;
  FD_ZERO(&reads);
  FD_ZERO(&writes);
  FD_ZERO(&failures);
  FD_SET(socket, &reads);
  FD_SET(socket, &writes);
  FD_SET(socket, &failures);
  timeval zero{0, 0};
  if (::select(0, &reads, forWriting ? &writes : nullptr, &failures, &zero) == SOCKET_ERROR) {
    found->readable = true;  // the read that follows says why
    return true;
  }
  found->readable = FD_ISSET(socket, &reads) || FD_ISSET(socket, &failures);
  found->writable = forWriting && FD_ISSET(socket, &writes);
  return found->readable || found->writable;
}

}  // namespace

SocketReadiness WaitForSocket(std::intptr_t socket, bool forWriting, Waitable other,
                              std::chrono::milliseconds within) {
  const auto s = static_cast<SOCKET>(socket);
  SocketReadiness found;
  found.otherReady = IsReady(other);
  if (Now(s, forWriting, &found) || found.otherReady) return found;
  // The socket's changes set an event of ours for the time of the wait, so
  // that one wait takes the other waitable too.
  const WSAEVENT event = ::WSACreateEvent();
  if (event == WSA_INVALID_EVENT ||
      ::WSAEventSelect(s, event, FD_READ | FD_CLOSE | FD_CONNECT | (forWriting ? FD_WRITE : 0)) != 0) {
    if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
    found.readable = true;
    return found;
  }
  // A change between the look and the selection is recorded by it.
  const int ready = WaitForAny({Waitable(reinterpret_cast<Waitable::Native>(event)), other}, within);
  // WSAEventSelect left the socket non-blocking, as it already was.
  ::WSAEventSelect(s, nullptr, 0);
  ::WSACloseEvent(event);
  found.otherReady = ready == 1 || IsReady(other);
  if (ready == 0) Now(s, forWriting, &found);
  return found;
}
