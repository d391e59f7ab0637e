#include "StopHandlers.h"

#include <signal.h>

#include <initializer_list>

#include "StopSignals.h"

namespace {

void OnStopSignal(int) {
  // Only async-signal-safe calls in there: a flag and a pipe's write.
  StopSignals::Request();
}

}  // namespace

void InstallStopHandlers() {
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
  ::signal(SIGPIPE, SIG_IGN);
}
