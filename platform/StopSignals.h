#pragma once

#include <chrono>
#include <csignal>
#include <optional>

// The signals that ask a program to stop: SIGINT (Ctrl-C), SIGTERM (a
// service manager, kill) and SIGHUP (the terminal or session went away).
// Every program of ours installs them through here, so they all end the
// same way: the loop sees the request, switches the reader off and returns.
namespace StopSignals {

// Installs the handlers, once, and unblocks the signals: the first thing
// main does, so that a stop during start-up is heard. SIGPIPE is ignored
// too: a reader of our output that goes away shows as a failed write, not
// as death.
void Install();

// Set by the first stop signal.
const volatile std::sig_atomic_t* Flag();
bool Requested();

// Sleeps for `duration`, or less when a stop signal comes: one wake-up, not
// a loop of short naps, so that an idle reader costs next to nothing.
void SleepUnlessStopped(std::chrono::milliseconds duration);

// Waits until `fd` is readable (when it is not -1), `within` has passed
// (when given) or a stop signal comes, whichever is first.
void WaitUnlessStopped(int fd, std::optional<std::chrono::milliseconds> within);
// The same for either of two descriptors (each may be -1).
void WaitUnlessStopped(int fd, int otherFd, std::optional<std::chrono::milliseconds> within);

// A descriptor that becomes readable when a stop signal comes, for event
// loops (a QSocketNotifier, poll()).
int ReadyFd();

}  // namespace StopSignals
