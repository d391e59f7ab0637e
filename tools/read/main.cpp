// kestrova-read: the key reader without a window. Reads keys from a source
// and writes an event for each to standard output, the hook and the broker.
// This file only wires the options to the parts; Outputs.cpp, Broker.cpp
// and Sources.cpp are the same for Windows.
#include <memory>

#include "Broker.h"
#include "Diagnostics.h"
#include "DoorCheck.h"
#include "Journal.h"
#include "JournalTrimmer.h"
#include "KeyBookFile.h"
#include "Outputs.h"
#include "ReadOptions.h"
#include "Sources.h"
#include "StopSignals.h"
#include "W1Source.h"

namespace {

KeyEvent::Clock::time_point Now() {
  return KeyEvent::Clock::now();
}

int Read(const ReadOptions& options, KeyBookFile* book, Journal* journal) {
  const auto read = [&](KeySource& source) { return ReadIntoOutputs(source, options, book, journal); };
  if (!options.w1Folder.empty()) {
    W1Source source(options.w1Folder, &Now);
    source.setInterval(options.interval);
    return read(source);
  }
  return ReadSerialOrOwserver(options, read);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop that comes while the options, the key book or the
  // password file are read ends the program cleanly, with 0.
  StopSignals::Install();
  Diagnostics::SetProgram("kestrova-read");
  ReadOptions options;
  if (const int exit = ParseReadOptions(argc, argv, options); exit >= 0) {
    return exit;
  }
  if (options.listPorts) return ListPorts();
  KeyBookFile book(options.keysFile);
  if (std::string error; !options.keysFile.empty() && !book.load(&error)) {
    Diagnostics::Error(error);
    return 2;
  }
  KeyBookFile* named = options.keysFile.empty() ? nullptr : &book;
  if (!options.doorCheck.empty()) return DoorCheck(options, book.current());
  if (options.seen) return ListSeen(options, named);
  if (options.haRemove) return WithdrawReader(options);
  std::unique_ptr<Journal> journal;
  std::unique_ptr<JournalTrimmer> trimmer;
  if (!options.journal.empty()) {
    std::string error;
    journal = Journal::open(options.journal, options.mqtt.has_value(), &error);
    if (!journal) {
      Diagnostics::Error(error);
      return 2;
    }
    trimmer = std::make_unique<JournalTrimmer>(*journal, options.journalKeep, options.journalMaxBytes);
  }
  if (StopSignals::Requested()) return 0;
  return Read(options, named, journal.get());
}
