#pragma once

#include <csignal>

// The signals that ask a program to stop: SIGINT (Ctrl-C), SIGTERM (a
// service manager, kill) and SIGHUP (the terminal or session went away).
// Every program of ours installs them through here, so they all end the
// same way: the loop sees the request, switches the reader off and returns.
namespace StopSignals {

// Installs the handlers, once. SIGPIPE is ignored too: a reader of our
// output that goes away shows as a failed write, not as death.
void Install();

// Set by the first stop signal.
const volatile std::sig_atomic_t* Flag();
bool Requested();

// A descriptor that becomes readable when a stop signal comes, for event
// loops (a QSocketNotifier, poll()).
int ReadyFd();

}  // namespace StopSignals
