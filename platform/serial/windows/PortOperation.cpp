/*
 * Carries one overlapped operation from a cleared OVERLAPPED to its end, cancelling it when it
 * overruns its bound.
 */
#include "PortOperation.h"

#include "Win32CommCalls.h"

PortOperation::PortOperation(bool signalled) {
  overlapped.hEvent = ::CreateEventW(nullptr, TRUE, signalled, nullptr);
}

PortOperation::~PortOperation() {
  if (overlapped.hEvent != nullptr) ::CloseHandle(overlapped.hEvent);
}

OVERLAPPED* PortOperation::start() {
  // The handle is kept across the wipe, which would otherwise leak it and leave nothing to wait
  // on.
  const HANDLE event = overlapped.hEvent;
  overlapped = OVERLAPPED{};
  overlapped.hEvent = event;
  ::ResetEvent(event);
  return &overlapped;
}

bool SettleOperation(Win32CommCalls& calls, HANDLE port, PortOperation& op, DWORD boundMs, DWORD* moved,
                     DWORD* error) {
  if (::WaitForSingleObject(op.event(), boundMs) != WAIT_OBJECT_0) {
    // The result is not needed: if the operation has just ended by itself, the next wait returns
    // at once.
    calls.cancelIo(port, &op.overlapped);
    if (::WaitForSingleObject(op.event(), kSettleMs) != WAIT_OBJECT_0) return false;
  }
  *moved = 0;
  if (calls.overlappedResult(port, &op.overlapped, moved)) {
    *error = 0;
    return true;
  }
  *error = ::GetLastError();
  return *error != ERROR_IO_INCOMPLETE;
}
