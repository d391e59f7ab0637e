#pragma once

// kestrova-read's run, the same on every system: each system's main
// (main.cpp, WindowsMain.cpp) keeps only what that system alone does.
#include <functional>

#include "ReadOptions.h"

// What a main adds to the run; a run from a console adds nothing.
struct ReaderRun {
  // No events on standard output (a service has none).
  bool quiet = false;
  // Before the journal opens: -1 to go on, otherwise the exit code.
  std::function<int(const ReadOptions&)> beforeJournal;
  // When the reading begins.
  std::function<void()> started;
};

// From the command line to the end: the options, what ends at once
// (--list-ports, --door-check, --seen, --ha-remove), the key book and the
// journal, then the reading. The exit status, as ExitStatus.h lists them.
int RunReader(int argc, char** argv, const ReaderRun& run = {});
