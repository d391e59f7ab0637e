#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>

// Something a program waits on until it is ready: a descriptor on POSIX
// (ready when readable), a HANDLE on Windows (ready when signalled). Every
// wait of ours goes through WaitForAny, so what differs between the systems
// stays in platform/posix/Wait.cpp and platform/windows/Wait.cpp.
class Waitable {
 public:
  using Native = std::intptr_t;

  Waitable() = default;
  explicit Waitable(Native native) : native_(native) {}

  // Nothing to wait on (a closed port, a line that is only polled).
  bool none() const { return native_ == kNone; }
  // The descriptor, or the HANDLE as an integer.
  Native native() const { return native_; }

 private:
  // -1 is no descriptor, and INVALID_HANDLE_VALUE.
  static constexpr Native kNone = -1;
  Native native_ = kNone;
};

// Waits until one of `what` is ready, or `within` has passed (never, when
// not given). The index of the first that is ready, or -1 when the time was
// up first. Those that are none are passed over; with none at all, only the
// time ends the wait. An interrupted wait goes on to the same end.
int WaitForAny(std::initializer_list<Waitable> what, std::optional<std::chrono::milliseconds> within);

// True when `what` is ready now.
inline bool IsReady(Waitable what) {
  return !what.none() && WaitForAny({what}, std::chrono::milliseconds(0)) == 0;
}
