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
#include <string>
#include <string_view>
#include <vector>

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
#include "Utf16.h"
#include "WindowsService.h"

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

// A service starts in the system's folder, not in the folder it was
// installed from: a file named relative to that folder is made full there,
// so that the service opens the file the user meant rather than one in
// C:\Windows\System32. A hook named without a folder is looked up on PATH
// as it stands.
std::string FullFileName(const std::string& name, bool bareStays) {
  if (name.empty() || (bareStays && name.find_first_of("\\/") == std::string::npos)) return name;
  const std::wstring wide = Widen(name);
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return name;
  full.resize(got);
  return Narrow(full);
}

std::vector<std::string> WithFullFileNames(std::vector<std::string> options) {
  struct FileOption {
    const char* name;
    bool bareStays;
  };
  static const FileOption kFiles[] = {
      {"--journal", false}, {"--keys", false}, {"--mqtt-password-file", false}, {"--exec", true}};
  for (std::size_t i = 0; i < options.size(); ++i) {
    for (const FileOption& file : kFiles) {
      const std::string name = file.name;
      std::string& arg = options[i];
      if (arg == name && i + 1 < options.size()) {
        options[i + 1] = FullFileName(options[i + 1], file.bareStays);
        ++i;
        break;
      }
      if (arg.rfind(name + "=", 0) == 0) {
        arg = name + "=" + FullFileName(arg.substr(name.size() + 1), file.bareStays);
        break;
      }
    }
  }
  return options;
}

// Set when the Service Control Manager runs the program: no output then.
bool gService = false;

int Run(int argc, char** argv) {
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
  options.standardOutput = !gService;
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

// Started by a double click, the program has a console of its own, which
// closes with it: the error would flash by unread.
bool OwnConsole() {
  DWORD processes[2];
  DWORD mode = 0;
  return ::GetConsoleWindow() != nullptr && ::GetConsoleProcessList(processes, 2) == 1 &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void WaitForAKey() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::fputs("Press any key to close this window.\n", stderr);
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace

// The command line in UTF-16, as Windows keeps it: any name survives, where
// the narrow argv would hold the code page's guess. UTF-8 from here on.
int wmain(int argc, wchar_t** wideArgv) {
  Diagnostics::SetProgram("kestrova-read");
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    // "/?" is how Windows' own programs are asked for their help.
    args.push_back(i > 0 && std::wstring_view(wideArgv[i]) == L"/?" ? "--help" : Narrow(wideArgv[i]));
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string first = argc > 1 ? args[1] : std::string();
  if (first == "--install-service" || first == "--remove-service" || first == "--service") {
    if (argc < 3 || args[2].empty() || args[2][0] == '-') {
      std::fprintf(stderr, "kestrova-read: %s needs the service's NAME\n", first.c_str());
      return 2;
    }
    // The program and the service's options, as the service will run.
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv.begin() + 3, argv.end());
    const int restCount = argc - 2;
    if (first == "--remove-service") return RemoveService(args[2]);
    gService = first == "--service";
    if (gService) return RunAsService(args[2], [&] { return Run(restCount, rest.data()); });
    // Options that would be refused at the start are refused now.
    ReadOptions options;
    if (const int exit = ParseReadOptions(restCount, rest.data(), options); exit >= 0) return exit;
    if (const std::string why = Unavailable(options); !why.empty()) {
      Diagnostics::Error(why);
      return 2;
    }
    wchar_t program[32768];
    const DWORD size = ::GetModuleFileNameW(nullptr, program, 32768);
    return InstallService(Narrow(std::wstring_view(program, size)), args[2],
                          WithFullFileNames(std::vector<std::string>(args.begin() + 3, args.end())));
  }
  const int exit = Run(argc, argv.data());
  if (exit != 0 && OwnConsole()) WaitForAKey();
  return exit;
}
