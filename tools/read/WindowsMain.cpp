// kestrova-read.exe: the key reader without a window, on Windows. Reads keys
// from the serial reader (or owserver) and writes an event for each to
// standard output, the hook and the broker, keeping them in the journal
// where asked. What Windows has not got (the kernel's w1 bus, TLS to the
// broker) is refused with one line. This file only wires the options to the parts; main.cpp
// is the same for Linux, and Outputs.cpp, Broker.cpp and Sources.cpp are
// shared.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "Broker.h"
#include "Diagnostics.h"
#include "Journal.h"
#include "JournalTrimmer.h"
#include "KeyBookFile.h"
#include "Outputs.h"
#include "ReadOptions.h"
#include "Sources.h"
#include "StopSignals.h"

namespace {

// The options that need what Windows has not got; empty when none.
std::string Unavailable(const ReadOptions& options) {
  if (!options.w1Folder.empty()) return "--w1 reads Linux's w1 bus: use --owserver on Windows";
  // libmosquitto is built here without OpenSSL.
  if (options.mqtt && options.mqtt->tls) return "mqtts:// is not available on Windows yet: use mqtt://";
  return {};
}

int Read(const ReadOptions& options, KeyBookFile* book, Journal* journal) {
  return ReadSerialOrOwserver(options,
                              [&](KeySource& source) { return ReadIntoOutputs(source, options, book, journal); });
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
