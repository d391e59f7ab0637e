#include "StopSignals.h"

#include "StopHandlers.h"
#include "WakeUp.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
// Made once by Install() and kept for the program's life: a handler may
// still raise it while main returns.
WakeUp* gWake = nullptr;

}  // namespace

namespace StopSignals {

void Install() {
  if (gWake != nullptr) return;
  gWake = new WakeUp;
  InstallStopHandlers();
}

void Request() noexcept {
  gStop = 1;
  if (gWake != nullptr) gWake->raise();
}

const volatile std::sig_atomic_t* Flag() {
  return &gStop;
}

bool Requested() {
  return gStop != 0;
}

void SleepUnlessStopped(std::chrono::milliseconds duration) {
  WaitUnlessStopped(Waitable(), duration);
}

void WaitUnlessStopped(Waitable what, std::optional<std::chrono::milliseconds> within) {
  if (gStop) return;
  // The wake-up stays ready once a stop came, so this returns at once from
  // then on.
  WaitForAny({Ready(), what}, within);
}

void WaitUnlessStopped(Waitable what, Waitable other, std::optional<std::chrono::milliseconds> within) {
  if (gStop) return;
  WaitForAny({Ready(), what, other}, within);
}

Waitable Ready() {
  return gWake != nullptr ? gWake->waitable() : Waitable();
}

int ReadyFd() {
  return static_cast<int>(Ready().native());
}

}  // namespace StopSignals
