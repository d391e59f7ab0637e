#include "BootClock.h"

#include <fstream>

// The kernel's files: a library that fakes the time for tests (faketime)
// or a clock set by hand leaves them alone.
BootReading ReadBoot() {
  BootReading now;
  std::ifstream boot("/proc/sys/kernel/random/boot_id");
  double up = 0;
  if (std::getline(boot, now.boot) && std::ifstream("/proc/uptime") >> up) {
    now.upMs = static_cast<std::int64_t>(up * 1000);
  } else {
    now.boot.clear();
  }
  return now;
}
