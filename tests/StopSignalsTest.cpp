// The stop signals of every program: each one is a request that wakes the
// waits, one that came while a launcher blocked it is heard at the
// installation, and a reader of our output that goes away is no death.
// Each case runs in a child process of its own, since the handlers and the
// request are the process's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "StopSignals.h"

namespace {

// The exit code of `body` run in a child, -1 when the child died of a
// signal or did not end within ten seconds (then it is killed).
// The child leaves through exit(), so that a coverage build writes down
// what it ran; nothing buffered is left to be written twice.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) std::exit(body());
  if (pid < 0) return -2;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Blocked(int signal) {
  sigset_t now;
  sigemptyset(&now);
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, signal) == 1;
}

TEST(StopSignals, EachStopSignalIsARequestThatWakesTheWaits) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(InChild([signal] {
                StopSignals::Install();
                if (StopSignals::Requested() || IsReady(StopSignals::Ready())) return 1;
                ::raise(signal);
                if (!StopSignals::Requested() || *StopSignals::Flag() == 0) return 2;
                if (!IsReady(StopSignals::Ready())) return 3;
                // A wait that a stop ends, at once, however long it was asked.
                const auto start = std::chrono::steady_clock::now();
                StopSignals::SleepUnlessStopped(std::chrono::hours(1));
                StopSignals::WaitUnlessStopped(Waitable(), Waitable(), std::chrono::hours(1));
                return std::chrono::steady_clock::now() - start < std::chrono::minutes(1) ? 0 : 4;
              }),
              0);
  }
}

TEST(StopSignals, ASignalThatCameWhileBlockedIsHeardAtTheInstallation) {
  EXPECT_EQ(InChild([] {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGTERM);
              sigaddset(&set, SIGUSR1);
              sigprocmask(SIG_BLOCK, &set, nullptr);
              ::raise(SIGTERM);  // pending while blocked
              if (StopSignals::Requested()) return 1;
              StopSignals::Install();
              if (!StopSignals::Requested()) return 2;
              // Only the stop signals are unblocked.
              if (Blocked(SIGTERM) || !Blocked(SIGUSR1)) return 3;
              // A closed pipe is a failed write, not a death.
              struct sigaction pipe {};
              sigaction(SIGPIPE, nullptr, &pipe);
              if (pipe.sa_handler != SIG_IGN) return 4;
              ::raise(SIGPIPE);
              return 0;
            }),
            0);
}

// A request made before any installation (a program's own stop) is heard
// as well, and a second installation changes nothing.
TEST(StopSignals, ARequestWithoutASignalAndASecondInstallation) {
  EXPECT_EQ(InChild([] {
              StopSignals::Request();
              if (!StopSignals::Requested()) return 1;
              StopSignals::Install();
              const int fd = StopSignals::ReadyFd();
              StopSignals::Install();
              if (StopSignals::ReadyFd() != fd) return 2;
              StopSignals::Request();
              return IsReady(StopSignals::Ready()) ? 0 : 3;
            }),
            0);
}

}  // namespace
