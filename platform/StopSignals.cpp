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
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

const volatile std::sig_atomic_t* Flag() {
  return &gStop;
}

bool Requested() {
  return gStop != 0;
}

void SleepUnlessStopped(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (gStop) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // The pipe stays readable once a signal came, so this returns at once
    // from then on; an interrupted poll() just looks again.
    pollfd pfd{gPipe[0], POLLIN, 0};
    ::poll(&pfd, gPipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count()));
  }
}

int ReadyFd() {
  return gPipe[0];
}

}  // namespace StopSignals
