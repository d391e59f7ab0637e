#pragma once

#include "Waitable.h"

// A wake-up that stays raised: any thread, or a signal handler, raises it,
// and every wait on its waitable() ends from then on, until the one thread
// that waits on it lowers it again. A non-blocking pipe on POSIX (raise()
// is async-signal-safe), a manual-reset event on Windows.
class WakeUp {
 public:
  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  void raise() noexcept;
  // Before the waiter looks at what the raise stood for: a raise that comes
  // after it ends the next wait, none is lost.
  void lower() noexcept;
  bool raised() const { return IsReady(waitable()); }
  Waitable waitable() const;

 private:
  Waitable::Native ends_[2] = {-1, -1};  // the pipe's ends; the event in [0]
};
