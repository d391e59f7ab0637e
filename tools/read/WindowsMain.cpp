// kestrova-read.exe: the key reader without a window, on Windows. The run
// is the same as on Linux (RunReader.cpp), what Windows has not got (the
// kernel's w1 bus, TLS to the broker) refused with one line
// (windows/ReaderSystem.cpp). This file keeps what only Windows does: the
// command line in UTF-16, the service's verbs, the console's bytes, and a
// console of its own kept open on an error.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Diagnostics.h"
#include "ExitStatus.h"
#include "Journal.h"
#include "KeyBookFile.h"
#include "PrivateFolder.h"
#include "ReadOptions.h"
#include "ReaderSystem.h"
#include "RunReader.h"
#include "Utf16.h"
#include "WindowsService.h"

namespace {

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

// The option table marks the options that name files (ReadNamingOptions):
// each of their values is made full, "--name VALUE" and "--name=VALUE".
std::vector<std::string> WithFullFileNames(std::vector<std::string> options) {
  static const std::vector<NamingOption> kFiles = ReadNamingOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    for (const NamingOption& file : kFiles) {
      const std::string name = "--" + file.name;
      std::string& arg = options[i];
      if (arg == name && i + 1 < options.size()) {
        options[i + 1] = FullFileName(options[i + 1], file.program);
        ++i;
        break;
      }
      if (arg.rfind(name + "=", 0) == 0) {
        arg = name + "=" + FullFileName(arg.substr(name.size() + 1), file.program);
        break;
      }
    }
  }
  return options;
}

// Set when the Service Control Manager runs the program: no output then.
bool gService = false;

// The service's journal is in a folder of its own, made when it is not
// there (at the install, and again at the start should it have gone), open
// only to the service's account and the Administrators.
int MakeJournalFolder(const std::string& journal) {
  std::string error;
  if (journal.empty() || MakePrivateFolder(FolderOf(FullFileName(journal, false)), &error)) return -1;
  Diagnostics::Error("--journal " + journal + ": " + error);
  return kBadOptionsExit;
}

void NothingToSay() {}

int Run(int argc, char** argv, const std::function<void()>& started = NothingToSay) {
  // The events as they are written on Linux: the CSV writer ends its rows
  // with CR LF itself, the others with LF, all in UTF-8 (names from the key
  // book, the messages), which a console shows as such.
  _setmode(_fileno(stdout), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  ReaderRun run;
  run.quiet = gService;
  if (gService) run.beforeJournal = [](const ReadOptions& options) { return MakeJournalFolder(options.journal); };
  run.started = started;
  return RunReader(argc, argv, run);
}

// What the service needs at its start, tried at its install: the key book
// read, the journal's folder made and the journal opened (and closed
// again). -1 when all is there, else the exit code.
int CheckStart(const ReadOptions& options) {
  if (!options.keysFile.empty()) {
    KeyBookFile book(options.keysFile);
    if (std::string error; !book.load(&error)) {
      Diagnostics::Error(error);
      return kBadOptionsExit;
    }
  }
  if (options.journal.empty()) return -1;
  if (const int exit = MakeJournalFolder(options.journal); exit >= 0) return exit;
  std::string error;
  if (!Journal::open(options.journal, options.mqtt.has_value(), &error)) {
    Diagnostics::Error(error);
    return kBadOptionsExit;
  }
  return -1;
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
    if (gService) {
      return RunAsService(args[2], [&](const std::function<void()>& started) {
        return Run(restCount, rest.data(), started);
      });
    }
    // What would be refused at the start is refused now: the options, a
    // key book that cannot be read, a journal that cannot be opened (its
    // folder made first).
    ReadOptions options;
    if (const int exit = ParseReadOptions(restCount, rest.data(), options); exit >= 0) return exit;
    if (const std::string why = Unavailable(options); !why.empty()) {
      Diagnostics::Error(why);
      return kExitChange;
    }
    if (const int exit = CheckStart(options); exit >= 0) return exit;
    wchar_t program[32768];
    const DWORD size = ::GetModuleFileNameW(nullptr, program, 32768);
    return InstallService(Narrow(std::wstring_view(program, size)), args[2],
                          WithFullFileNames(std::vector<std::string>(args.begin() + 3, args.end())));
  }
  const int exit = Run(argc, argv.data());
  if (exit != 0 && OwnConsole()) WaitForAKey();
  return exit;
}
