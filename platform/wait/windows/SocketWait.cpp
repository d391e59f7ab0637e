#include "SocketWait.h"

#include <winsock2.h>

#include <algorithm>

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
  // A connection that failed is in `failures` (Wine counts it writable);
  // a read or write would only say "not connected".
  if (found->readable || found->writable) {
    int code = 0;
    int length = sizeof code;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length) == 0) found->failed = code;
  }
  return found->readable || found->writable;
}

}  // namespace

SocketReadiness WaitForSocket(std::intptr_t socket, bool forWriting, Waitable other,
                              std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + within;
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
  for (;;) {
    // A change between the look and the selection is recorded by it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    const int ready = WaitForAny({Waitable(reinterpret_cast<Waitable::Native>(event)), other},
                                 std::max(left, std::chrono::milliseconds(0)));
    if (ready != 0) {
      found.otherReady = ready == 1;
      break;
    }
    // Takes what was recorded, which lowers the event. Wine records a
    // connection's FD_CONNECT and first FD_WRITE on the socket, and sets
    // them on the next selection long after: a change that leaves nothing
    // to do waits on, to the same end.
    WSANETWORKEVENTS happened{};
    ::WSAEnumNetworkEvents(s, event, &happened);
    const bool now = Now(s, forWriting, &found);
    // Taking the events took a failed connection's error too (Wine).
    if ((happened.lNetworkEvents & FD_CONNECT) != 0 && happened.iErrorCode[FD_CONNECT_BIT] != 0) {
      found.readable = true;
      found.failed = happened.iErrorCode[FD_CONNECT_BIT];
      break;
    }
    if (now || Clock::now() >= end) break;
  }
  // WSAEventSelect left the socket non-blocking, as it already was.
  ::WSAEventSelect(s, nullptr, 0);
  ::WSACloseEvent(event);
  return found;
}
