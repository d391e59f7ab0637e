// kestrova-sim: a simulated key reader on a pseudo-terminal, for demos
// without hardware and for end-to-end tests.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "Pty.h"
#include "SimLink.h"
#include "SimOptions.h"
#include "Simulator.h"
#include "StopSignals.h"

namespace {

// Hands the device end to a group and sets its mode, so that a program of
// another user (a service in the dialout group, say) can open it: the
// system gives a pseudo-terminal to its maker alone.
bool ShareDevice(const std::string& device, const SimOptions& options) {
  if (!options.group.empty()) {
    const struct group* entry = getgrnam(options.group.c_str());
    if (entry == nullptr) {
      std::cerr << "kestrova-sim: no group " << options.group << '\n';
      return false;
    }
    if (chown(device.c_str(), static_cast<uid_t>(-1), entry->gr_gid) != 0) {
      std::cerr << "kestrova-sim: cannot give " << device << " to the group " << options.group << ": "
                << std::strerror(errno) << '\n';
      return false;
    }
  }
  if (options.mode >= 0 && chmod(device.c_str(), static_cast<mode_t>(options.mode)) != 0) {
    std::cerr << "kestrova-sim: cannot set the mode of " << device << ": " << std::strerror(errno) << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  StopSignals::Install();
  SimOptions options;
  if (const int exit = ParseSimOptions(argc, argv, options); exit >= 0) {
    return exit;
  }
  std::string error;

  Pty pty;
  if (!pty.open(&error)) {
    std::cerr << "kestrova-sim: no pseudo-terminal: " << error << '\n';
    return 1;
  }
  if (!ShareDevice(pty.devicePath(), options)) {
    return 1;
  }
  if (!options.link.empty()) {
    if (MakeSimLink(options.link, pty.devicePath(), &error) != LinkOutcome::Made) {
      std::cerr << "kestrova-sim: " << error << '\n';
      return 1;
    }
  }

  std::cout << pty.devicePath() << std::endl;
  const int rc = RunSimulator(pty, options, std::cerr, StopSignals::Flag(), StopSignals::ReadyFd());

  if (!options.link.empty()) RemoveOwnSimLink(options.link, pty.devicePath());
  return rc;
}
