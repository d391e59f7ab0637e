#pragma once

#include <chrono>
#include <csignal>
#include <optional>

#include "Waitable.h"

// What asks a program to stop. On POSIX the signals SIGINT (Ctrl-C),
// SIGTERM (a service manager, kill) and SIGHUP (the terminal or session
// went away); on Windows the console's events Ctrl-C, Ctrl-Break and
// close (and a log-off or shut-down). Every program of ours installs them
// through here, so they all end the same way: the loop sees the request,
// switches the reader off and returns.
namespace StopSignals {

// Installs the handlers, once: the first thing main does, so that a stop
// during start-up is heard. On POSIX the signals are unblocked and SIGPIPE
// is ignored: a reader of our output that goes away shows as a failed
// write, not as death.
void Install();

// Set by the first stop.
const volatile std::sig_atomic_t* Flag();
bool Requested();
// Asks for the stop as a signal would (the handlers call it).
void Request() noexcept;

// Sleeps for `duration`, or less when a stop comes: one wake-up, not a loop
// of short naps, so that an idle reader costs next to nothing.
void SleepUnlessStopped(std::chrono::milliseconds duration);

// Waits until `what` is ready (unless it is none), `within` has passed
// (when given) or a stop comes, whichever is first.
void WaitUnlessStopped(Waitable what, std::optional<std::chrono::milliseconds> within);
// The same for either of two (each may be none).
void WaitUnlessStopped(Waitable what, Waitable other, std::optional<std::chrono::milliseconds> within);

// Ready from the first stop on, for waits of their own (the hook, owserver)
// and event loops (a QSocketNotifier on its descriptor).
Waitable Ready();
// The same as a descriptor (POSIX).
int ReadyFd();

}  // namespace StopSignals
