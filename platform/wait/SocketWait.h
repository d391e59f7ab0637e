#pragma once

#include <chrono>
#include <cstdint>

#include "Waitable.h"

// What a wait on a network socket found. A socket is no Waitable on
// Windows (it is no HANDLE), so it has a wait of its own, which takes one
// waitable beside it: the wake-up that ends it early.
struct SocketReadiness {
  bool readable = false;     // bytes, the peer's close or an error: a read says which
  bool writable = false;     // asked for, and the socket takes bytes now
  bool otherReady = false;   // the waitable beside it is ready
  // Why a connection under way failed (a refusal), where the read that
  // follows would not say it: Winsock's code on Windows, errno's on POSIX
  // (0 there when something read it first).
  int failed = 0;
  // The connection failed or the peer closed it (POSIX; on Windows a
  // failed connection is in `failed`).
  bool hungUp = false;
};

// Waits until `socket` (a descriptor, or a SOCKET as an integer) is
// readable, or writable when `forWriting`, or `other` is ready, or
// `within` has passed. An interrupted wait goes on to the same end.
SocketReadiness WaitForSocket(std::intptr_t socket, bool forWriting, Waitable other, std::chrono::milliseconds within);
