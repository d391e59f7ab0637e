/*
 * Carries one run from the command line to its exit code. Refusals and one-shot listings return
 * early; only a run that is going to read opens the journal, and the source then feeds the outputs
 * through a callback. Steps that may end the run hand back an exit code of 0 or more.
 */
#include "RunReader.h"

#include <memory>
#include <string>

#include "Broker.h"
#include "Diagnostics.h"
#include "DoorCheck.h"
#include "ExitStatus.h"
#include "Journal.h"
#include "JournalTrimmer.h"
#include "KeyBookFile.h"
#include "Outputs.h"
#include "ReaderSystem.h"
#include "Sources.h"
#include "StopSignals.h"

int RunReader(int argc, char** argv, const ReaderRun& run) {
  // First of all: a stop that comes while the options, the key book or the
  // password file are read ends the program cleanly, with 0.
  StopSignals::Install();
  Diagnostics::SetProgram("kestrova-read");
  ReadOptions options;
  if (const int exit = ParseReadOptions(argc, argv, options); exit >= 0) return exit;
  if (const std::string why = Unavailable(options); !why.empty()) {
    Diagnostics::Error(why);
    return kExitChange;
  }
  options.standardOutput = !run.quiet;
  if (options.listPorts) return ListPorts();
  KeyBookFile book(options.keysFile);
  if (std::string error; !options.keysFile.empty() && !book.load(&error)) {
    Diagnostics::Error(error);
    return kExitChange;
  }
  KeyBookFile* named = options.keysFile.empty() ? nullptr : &book;
  if (!options.doorCheck.empty()) return DoorCheck(options, book.current());
  if (options.seen) return ListSeen(options, named);
  if (options.haRemove) return WithdrawReader(options);
  if (run.beforeJournal) {
    if (const int exit = run.beforeJournal(options); exit >= 0) return exit;
  }
  std::unique_ptr<Journal> journal;
  // Declared after the journal so that it is destroyed before the journal it was given.
  std::unique_ptr<JournalTrimmer> trimmer;
  if (!options.journal.empty()) {
    std::string error;
    // Starts as Lasting, so only a fault reported as Passing gives kExitPassing.
    JournalFault fault = JournalFault::Lasting;
    journal = Journal::open(options.journal, options.mqtt.has_value(), &error, &fault);
    if (!journal) {
      Diagnostics::Error(error);
      return fault == JournalFault::Passing ? kExitPassing : kExitChange;
    }
    trimmer = std::make_unique<JournalTrimmer>(*journal, options.journalKeep, options.journalMaxBytes);
  }
  // A stop asked for during the set-up ends here, before started is called and before a source is
  // opened.
  if (StopSignals::Requested()) return kExitDone;
  if (run.started) run.started();
  return ReadFromSource(options, [&](KeySource& source) { return ReadIntoOutputs(source, options, named, journal.get()); });
}
