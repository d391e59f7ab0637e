#include "BootClock.h"

#include <windows.h>

#include <chrono>

namespace {

// Boots counted by Windows itself (8 and later): no clock moves it.
bool BootCount(DWORD* count) {
  DWORD size = sizeof *count;
  return ::RegGetValueW(HKEY_LOCAL_MACHINE,
                        L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters",
                        L"BootId", RRF_RT_REG_DWORD, nullptr, count, &size) == ERROR_SUCCESS;
}

}  // namespace

// The time since boot counts the time asleep, as Linux's uptime does.
BootReading ReadBoot() {
  BootReading now;
  now.upMs = static_cast<std::int64_t>(::GetTickCount64());
  if (DWORD count = 0; BootCount(&count)) {
    now.boot = "boot-" + std::to_string(count);
    return now;
  }
  // Otherwise the moment of boot, now less the time since, to a minute:
  // the same all through one boot, as long as the wall clock is not set by
  // more than that, after which the next look counts as a new boot (no
  // jump measured, none made up).
  const std::int64_t wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  const std::int64_t bootMs = wallMs - now.upMs;
  now.boot = "booted-" + std::to_string((bootMs + 30000) / 60000);
  return now;
}
