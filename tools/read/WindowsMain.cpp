// kestrova-read.exe: the key reader without a window, on Windows. Reads keys
// from the serial reader (or owserver) and writes an event for each to
// standard output and the hook, keeping them in the journal where asked.
// What Windows has not got (the broker, yet; the kernel's w1 bus) is
// refused with one line. This file only wires the options to the parts; main.cpp
// is the same for Linux, with every output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "Diagnostics.h"
#include "Hook.h"
#include "Journal.h"
#include "JournalTrimmer.h"
#include "KeyBookFile.h"
#include "ReadLoop.h"
#include "ReadOptions.h"
#include "Sources.h"
#include "StopSignals.h"
#include "StreamSink.h"

namespace {

// The options that need what this build has not got; empty when none.
std::string Unavailable(const ReadOptions& options) {
  if (options.mqtt || options.haRemove || options.haPrefix) return "--mqtt is not available on Windows yet";
  if (!options.w1Folder.empty()) return "--w1 reads Linux's w1 bus: use --owserver on Windows";
  return {};
}

int ReadFrom(KeySource& source, const ReadOptions& options, KeyBookFile* book, Journal* journal) {
  StreamSink out(MakeEventWriter(options.format), stdout);
  std::vector<EventSink*> sinks{&out};
  std::unique_ptr<Hook> hook;
  if (!options.execProgram.empty()) {
    hook = std::make_unique<Hook>(options.execProgram, options.execTimeout, StopSignals::Ready());
    sinks.push_back(hook.get());
  }
  ReadLoopSettings settings;
  settings.count = options.count;
  settings.hold = options.hold;
  settings.families = options.families;
  settings.book = [book]() -> const KeyBook* { return book ? book->current() : nullptr; };
  settings.reconnect = options.reconnect;
  // Standard output that can no longer be written ends reading.
  settings.stopRequested = [&out] { return StopSignals::Requested() || out.error() != 0; };
  settings.wait = [](const NextLook& next) { StopSignals::WaitUnlessStopped(next.ready, next.within); };
  settings.keeper = journal;
  const int exit = ReadLoop(source, sinks, settings).run();
  return out.error() != 0 ? 1 : exit;
}

int Read(const ReadOptions& options, KeyBookFile* book, Journal* journal) {
  return ReadSerialOrOwserver(options, [&](KeySource& source) { return ReadFrom(source, options, book, journal); });
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a Ctrl-C while the options or the key book are read ends
  // the program cleanly, with 0.
  StopSignals::Install();
  // The events as they are written on Linux: the CSV writer ends its rows
  // with CR LF itself, the others with LF, all in UTF-8 (names from the key
  // book, the messages), which a console shows as such.
  _setmode(_fileno(stdout), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  Diagnostics::SetProgram("kestrova-read");
  ReadOptions options;
  if (const int exit = ParseReadOptions(argc, argv, options); exit >= 0) return exit;
  if (const std::string why = Unavailable(options); !why.empty()) {
    Diagnostics::Error(why);
    return 2;
  }
  KeyBookFile book(options.keysFile);
  if (std::string error; !options.keysFile.empty() && !book.load(&error)) {
    Diagnostics::Error(error);
    return 2;
  }
  KeyBookFile* named = options.keysFile.empty() ? nullptr : &book;
  if (options.seen) return ListSeen(options, named);
  std::unique_ptr<Journal> journal;
  std::unique_ptr<JournalTrimmer> trimmer;
  if (!options.journal.empty()) {
    std::string error;
    journal = Journal::open(options.journal, false, &error);
    if (!journal) {
      Diagnostics::Error(error);
      return 2;
    }
    trimmer = std::make_unique<JournalTrimmer>(*journal, options.journalKeep, options.journalMaxBytes);
  }
  if (StopSignals::Requested()) return 0;
  return Read(options, named, journal.get());
}
