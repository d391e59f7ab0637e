#include "StopHandlers.h"

#include <windows.h>

#include <cstdlib>

#include "StopSignals.h"

namespace {

// Set when the program has ended its work and exits.
HANDLE gExiting = nullptr;

// How long a console that closes (or a log-off, a shut-down) waits for us:
// Windows ends the process when the handler returns, and gives it about
// five seconds in all.
constexpr DWORD kCloseGrace = 4500;

void OnExit() {
  if (gExiting != nullptr) ::SetEvent(gExiting);
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      StopSignals::Request();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: the read loop is given the
      // time to switch the reader off and say what it has to say.
      StopSignals::Request();
      if (gExiting != nullptr) ::WaitForSingleObject(gExiting, kCloseGrace);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallStopHandlers() {
  gExiting = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atexit(OnExit);
  // A program started with Ctrl-C ignored (CREATE_NEW_PROCESS_GROUP) hears
  // it again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
