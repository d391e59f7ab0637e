/*
 * Turns a set of waitables into poll() calls, and keeps a wake-up as a pipe whose read end is what
 * waits watch. A raise puts a byte in, so waits on that end return at once until lower() drains
 * it. Both ends are non-blocking, which lets raise() return when the pipe is full and lower() stop
 * when it is empty.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "WakeUp.h"

int WaitForAny(std::initializer_list<Waitable> what, std::optional<std::chrono::milliseconds> within) {
  using Clock = std::chrono::steady_clock;
  const auto end = within ? Clock::now() + *within : Clock::time_point::max();
  std::vector<pollfd> fds;
  for (const Waitable& one : what) fds.push_back({static_cast<int>(one.native()), POLLIN, 0});
  for (;;) {
    int timeout = -1;
    if (within) {
      // Worked out again after each interruption, and rounded up: 0.4 ms left asks for 1, where 0
      // would end the wait early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      timeout = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    // poll() passes over negative descriptors, which is what "none" is.
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        // A hang-up or an error counts as ready too: poll() reports them unasked.
        if (fds[i].revents != 0) return static_cast<int>(i);
      }
    }
    if (ready < 0 && errno == EINTR) continue;
    return -1;
  }
}

WakeUp::WakeUp() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    ends_[0] = ends[0];
    ends_[1] = ends[1];
  }
}

WakeUp::~WakeUp() {
  for (const auto end : ends_) {
    if (end >= 0) ::close(static_cast<int>(end));
  }
}

void WakeUp::raise() noexcept {
  const char byte = 1;
  // Nobody reads the pipe: once one byte is in, it stays readable, and a
  // full pipe already says enough.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(ends_[1]), &byte, 1);
}

void WakeUp::lower() noexcept {
  char bytes[64];
  while (::read(static_cast<int>(ends_[0]), bytes, sizeof bytes) > 0) {
  }
}

Waitable WakeUp::waitable() const {
  return Waitable(ends_[0]);
}
