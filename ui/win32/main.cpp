// kestrova.exe: the key reader's window on Windows. COM1 and COM2 are
// Windows' own ports unless the settings file or --com1/--com2 name others.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "AboutBox.h"
#include "CommandLine.h"
#include "Form1Logic.h"
#include "Form1Window.h"
#include "Guard.h"
#include "PortOptions.h"
#include "ReaderConnection.h"
#include "SystemSerialLine.h"
#include "Utf16.h"
#include "Win32Look.h"

namespace {

// The window's settings file: %APPDATA%\kestrova\kestrova.conf, the same
// [ports] file as the Linux window's.
std::string SettingsFile() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  return Narrow(appData != nullptr ? appData : L".") + "\\kestrova\\kestrova.conf";
}

// The folder the program is in, where its help page is.
std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

void Say(const std::string& text, UINT icon) {
  ::MessageBoxW(nullptr, Widen(text).c_str(), L"Kestrova", MB_OK | icon);
}

// What the window takes on its command line, said in a box too: a window
// program has no console when it is started from Explorer (a file dropped
// on it, "Open with"), and would otherwise end without a word.
void SayUsage(const CommandLine& cli, const std::string& failure) {
  const std::string usage = cli.helpText();
  if (failure.empty()) {
    Say(usage, MB_ICONINFORMATION);
  } else {
    Say("kestrova: " + failure + "\n\n" + usage, MB_ICONERROR);
  }
}

// Which devices COM1 and COM2 are; -1 to go on, else the exit code.
int ReadCommandLine(PortMap& ports) {
  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    // "/?" is how Windows' own programs are asked for their help.
    args.push_back(i > 0 && std::wstring_view(wide[i]) == L"/?" ? "--help" : Narrow(wide[i]));
  }
  ::LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  CommandLine cli("kestrova",
                  "Reads iButton keys through a key reader on a serial port and lists every key\n"
                  "that touches the reader.");
  AddPortOptions(cli);
  const auto said = [&cli](int exit) {
    if (exit == 2 || (exit == 0 && cli.isSet("help"))) SayUsage(cli, exit == 2 ? cli.failure() : std::string());
    return exit;
  };
  int exit = cli.parse(argc, argv.data(), KESTROVA_VERSION);
  if (exit < 0 && !cli.positional().empty()) exit = cli.fail("unexpected argument " + cli.positional().front());
  if (exit >= 0) return said(exit);
  // The settings file first: the command line's ports are over it.
  if (std::string error; !ReadPortSettings(SettingsFile(), ports, &error)) {
    Say("kestrova: " + error, MB_ICONERROR);
    return 2;
  }
  return said(ReadPortOptions(cli, ports));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // Messages of the command line go to the console that started us, if any.
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  PortMap ports;
  if (const int exit = ReadCommandLine(ports); exit >= 0) return exit;

  Win32Look::BecomeDpiAware();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  int code = 0;
  Guarded(
      [&] {
        const std::unique_ptr<SerialLine> line = MakeSystemSerialLine(ports);
        ReaderConnection connection(*line);
        Form1Window form1(connection, ProgramFolder());
        AboutBox aboutBox;  // hidden until shown
        if (!form1.Create(show)) throw std::runtime_error("Cannot create the main window");
        form1.setAboutBox(&aboutBox);
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
          if (form1.handle() != nullptr &&
              ::TranslateAcceleratorW(form1.handle(), form1.accelerators(), &message)) {
            continue;
          }
          if (form1.handle() != nullptr && ::IsDialogMessageW(form1.handle(), &message)) continue;
          ::TranslateMessage(&message);
          ::DispatchMessageW(&message);
        }
        code = 0;
      },
      [](const std::string& text) { Say(text, MB_ICONERROR); });
  return code;
}
