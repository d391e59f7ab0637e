#pragma once

#include <windows.h>

#include <cstdint>

class Win32CommCalls;

// One overlapped operation on a port: its OVERLAPPED and an event of its
// own (manual reset), which the system signals when the operation ends.
struct PortOperation {
  explicit PortOperation(bool signalled);
  ~PortOperation();
  PortOperation(const PortOperation&) = delete;
  PortOperation& operator=(const PortOperation&) = delete;

  // Ready for a new operation: the event lowered, the rest zero.
  OVERLAPPED* start();
  HANDLE event() const { return overlapped.hEvent; }

  OVERLAPPED overlapped{};
  std::uint8_t byte = 0;  // the one byte of a read that waits
};

// An operation on bytes that are there, or one cancelled, ends at once
// (Wine queues even those for a moment); this only bounds a driver that
// does not.
constexpr DWORD kSettleMs = 1000;

// Waits up to `boundMs` for `op`'s operation to end; one that has not is
// cancelled and waited for once more, up to kSettleMs. Then `moved` and
// `error` (0 when it succeeded) say how it ended. False when even the
// cancel did not end it: the system may still write into `op`, which must
// then never be freed.
bool SettleOperation(Win32CommCalls& calls, HANDLE port, PortOperation& op, DWORD boundMs, DWORD* moved,
                     DWORD* error);
