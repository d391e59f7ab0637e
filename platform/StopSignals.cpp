#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gStop = 0;
int gPipe[2] = {-1, -1};

void OnStopSignal(int) {
  gStop = 1;
  const char byte = 1;
  // Only async-signal-safe calls here; a full pipe already says enough.
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

}  // namespace

namespace StopSignals {

void Install() {
  if (gPipe[0] >= 0) {
    return;
  }
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
    sigaddset(&stops, signal);
  }
  // A launcher that left them blocked would make us unstoppable; one that
  // came while they were blocked is heard now.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

const volatile std::sig_atomic_t* Flag() {
  return &gStop;
}

bool Requested() {
  return gStop != 0;
}

void SleepUnlessStopped(std::chrono::milliseconds duration) {
  WaitUnlessStopped(-1, duration);
}

void WaitUnlessStopped(int fd, std::optional<std::chrono::milliseconds> within) {
  WaitUnlessStopped(fd, -1, within);
}

void WaitUnlessStopped(int fd, int otherFd, std::optional<std::chrono::milliseconds> within) {
  using Clock = std::chrono::steady_clock;
  const auto end = within ? Clock::now() + *within : Clock::time_point::max();
  for (;;) {
    if (gStop) return;
    int timeout = -1;
    if (within) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return;
      timeout = static_cast<int>(left.count());
    }
    // The pipe stays readable once a signal came, so this returns at once
    // from then on; an interrupted poll() looks again until the same end.
    pollfd fds[3] = {{gPipe[0], POLLIN, 0}, {fd, POLLIN, 0}, {otherFd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeout);
    if (ready > 0 && (fds[1].revents != 0 || fds[2].revents != 0)) return;
  }
}

int ReadyFd() {
  return gPipe[0];
}

}  // namespace StopSignals
