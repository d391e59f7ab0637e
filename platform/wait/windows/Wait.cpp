/*
 * Waits on several handles with one WaitForMultipleObjects call, and keeps a wake-up as an event
 * in ends_[0], which stays -1 when none could be made. Its waitable is then a none, which waits
 * pass over.
 */
#include <windows.h>

#include <vector>

#include "WakeUp.h"

int WaitForAny(std::initializer_list<Waitable> what, std::optional<std::chrono::milliseconds> within) {
  using Clock = std::chrono::steady_clock;
  const auto end = within ? Clock::now() + *within : Clock::time_point::max();
  std::vector<HANDLE> handles;
  // Nones are left out of `handles`, so places shift: for {none, A, none, B} this holds {1, 3},
  // and a wait that ends on B, handle 1, returns 3.
  std::vector<int> index;  // of each handle in `what`
  int i = 0;
  for (const Waitable& one : what) {
    if (!one.none()) {
      handles.push_back(reinterpret_cast<HANDLE>(one.native()));
      index.push_back(i);
    }
    ++i;
  }
  for (;;) {
    DWORD timeout = INFINITE;
    if (within) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      timeout = static_cast<DWORD>(std::max<long long>(left.count(), 0));
    }
    // WaitForMultipleObjects fails on a count of zero, so the time is slept out here; without
    // `within` that sleep never ends.
    if (handles.empty()) {
      ::Sleep(timeout);
      return -1;
    }
    const DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
    if (got < WAIT_OBJECT_0 + handles.size()) return index[got - WAIT_OBJECT_0];
    // A mutex whose owning thread ended without releasing it: the wait has taken it, so it counts
    // as ready.
    if (got >= WAIT_ABANDONED_0 && got < WAIT_ABANDONED_0 + handles.size()) return index[got - WAIT_ABANDONED_0];
    if (got == WAIT_TIMEOUT) return -1;
    // A handle that is no longer one: waiting again would spin, so the
    // caller's time is taken as up.
    if (timeout != INFINITE) ::Sleep(timeout);
    return -1;
  }
}

WakeUp::WakeUp() {
  // Manual reset: once raised, it stays raised for every waiter.
  if (HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); event != nullptr) {
    ends_[0] = reinterpret_cast<Waitable::Native>(event);
  }
}

WakeUp::~WakeUp() {
  if (ends_[0] != -1) ::CloseHandle(reinterpret_cast<HANDLE>(ends_[0]));
}

void WakeUp::raise() noexcept {
  if (ends_[0] != -1) ::SetEvent(reinterpret_cast<HANDLE>(ends_[0]));
}

void WakeUp::lower() noexcept {
  if (ends_[0] != -1) ::ResetEvent(reinterpret_cast<HANDLE>(ends_[0]));
}

Waitable WakeUp::waitable() const {
  return Waitable(ends_[0]);
}
