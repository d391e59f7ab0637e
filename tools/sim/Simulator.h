#pragma once

#include <csignal>
#include <ostream>

#include "Pty.h"
#include "SimOptions.h"

// The simulated reader's working: waits for the host's wake byte on the
// pseudo-terminal, then sends the items one by one. Reports on `log` what
// the host set up and each wake byte. Runs until *stop becomes nonzero;
// `stopFd` (-1 for none) becomes readable with the stop and ends every wait
// at once, a write to a host that reads nothing included.
int RunSimulator(const Pty& pty, const SimOptions& options, std::ostream& log,
                 const volatile std::sig_atomic_t* stop, int stopFd = -1);
