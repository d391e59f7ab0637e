#include "WindowsService.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Diagnostics.h"
#include "StopSignals.h"
#include "Utf16.h"

namespace {

// What a stop may take, said to the Service Control Manager: the reader
// switched off, the hooks waited for, the journal closed.
constexpr DWORD kStopHintMs = 15000;
// What a start may take: the options, the key book and the journal read.
constexpr DWORD kStartHintMs = 30000;
// A start that takes longer than this is said to be under way, and again
// at this pace while it lasts.
constexpr auto kQuietStart = std::chrono::seconds(2);
const wchar_t kEventSource[] = L"kestrova-read";
const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\kestrova-read";

std::string SystemError(const char* what) {
  return std::string(what) + " failed (system error " + std::to_string(::GetLastError()) + ")";
}

// One argument as CommandLineToArgvW takes it back: quoted when it holds a
// space, a tab or a quote, backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

struct Handle {
  SC_HANDLE value;
  explicit Handle(SC_HANDLE v) : value(v) {}
  ~Handle() {
    if (value != nullptr) ::CloseServiceHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// The Event Log's source: messages shown with the program's name.
void AddEventSource(const std::wstring& program) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventLogKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                   static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  ::RegCloseKey(key);
}

// The service's state, as the Service Control Manager is told it.
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
SERVICE_STATUS gStatus{};
HANDLE gEventLog = nullptr;
std::function<int(const std::function<void()>&)> gRun;
std::wstring gName;

std::mutex gStatusLock;  // Report is called from the control handler's thread too

void Report(DWORD state, DWORD waitHint = 0, int exitCode = 0) {
  const std::lock_guard<std::mutex> hold(gStatusLock);
  gStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  gStatus.dwCurrentState = state;
  gStatus.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN : 0;
  gStatus.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  gStatus.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
  gStatus.dwWaitHint = waitHint;
  gStatus.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : gStatus.dwCheckPoint + 1;
  ::SetServiceStatus(gStatusHandle, &gStatus);
}

// Stop, shut-down and pre-shut-down: the same stop as Ctrl-C.
DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN:
      Report(SERVICE_STOP_PENDING, kStopHintMs);
      StopSignals::Request();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void ToEventLog(Diagnostics::Priority priority, const std::string& text) {
  if (gEventLog == nullptr) return;
  const WORD type = priority == Diagnostics::Priority::Error     ? EVENTLOG_ERROR_TYPE
                    : priority == Diagnostics::Priority::Warning ? EVENTLOG_WARNING_TYPE
                                                                 : EVENTLOG_INFORMATION_TYPE;
  const std::wstring wide = Widen(text);
  const wchar_t* strings[] = {wide.c_str()};
  ::ReportEventW(gEventLog, type, 0, 1, nullptr, 1, 0, strings, nullptr);
}

// The start as the Service Control Manager is told it. A quick start says
// first how it ended (running, or stopped with its exit code): a service
// whose first word is that it stopped is a start that failed, which
// StartService itself reports under Wine (its Service Control Manager
// takes a first "start pending" as started, and its net start asks no
// more); Windows' net start waits on the state and says either. A start
// that takes longer says it is under way every kQuietStart meanwhile.
class StartReport {
 public:
  StartReport()
      : pacer_([this] {
          std::unique_lock<std::mutex> hold(lock_);
          while (!cv_.wait_for(hold, kQuietStart, [this] { return ended_; })) {
            Report(SERVICE_START_PENDING, kStartHintMs);
          }
        }) {}
  ~StartReport() { end(); }
  StartReport(const StartReport&) = delete;
  StartReport& operator=(const StartReport&) = delete;

  // Ends the start; only the first call is said.
  void end(DWORD state = SERVICE_RUNNING, int exitCode = 0) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (ended_) return;
      ended_ = true;
      Report(state, 0, exitCode);
    }
    cv_.notify_all();
    pacer_.join();
  }
  bool ended() {
    const std::lock_guard<std::mutex> hold(lock_);
    return ended_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::thread pacer_;  // last: started once the rest is there
};

void WINAPI ServiceMain(DWORD, wchar_t**) {
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(gName.c_str(), OnControl, nullptr);
  if (gStatusHandle == nullptr) return;
  int exit = 0;
  {
    StartReport start;
    exit = gRun([&start] { start.end(SERVICE_RUNNING); });
    if (!start.ended()) {
      // Ended at its start (options refused, a journal that cannot be
      // opened): a start that failed, with the program's exit code; the
      // reason went to the Event Log. Not restarted: it would fail the
      // same way.
      start.end(SERVICE_STOPPED, exit);
      return;
    }
  }
  if (exit == 0 || exit == kBadOptionsExit) {
    // Stopped as asked (or after --count), or refused for its options:
    // an end the recovery actions leave alone.
    Report(SERVICE_STOPPED, 0, exit);
    return;
  }
  // Any other end is a failure the recovery actions restart: the process
  // goes without saying it stopped, as a crash would.
  Diagnostics::SetListener(nullptr);
  ::ExitProcess(static_cast<UINT>(exit));
}

}  // namespace

int InstallService(const std::string& program, const std::string& name, const std::vector<std::string>& options) {
  std::wstring command = Quoted(Widen(program)) + L" --service " + Quoted(Widen(name));
  for (const std::string& option : options) command += L" " + Quoted(Widen(option));
  Handle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.value == nullptr) {
    Diagnostics::Error(SystemError("opening the Service Control Manager") + ": run it as an administrator");
    return 1;
  }
  const std::wstring wideName = Widen(name);
  const std::wstring display = L"Kestrova key reader (" + wideName + L")";
  Handle service(::CreateServiceW(manager.value, wideName.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                  command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (service.value == nullptr) {
    Diagnostics::Error(::GetLastError() == ERROR_SERVICE_EXISTS ? "the service " + name + " is there already"
                                                                : SystemError("creating the service"));
    return 1;
  }
  std::wstring about = L"Reads iButton keys and hands each event on: " + command;
  SERVICE_DESCRIPTIONW description{about.data()};
  ::ChangeServiceConfig2W(service.value, SERVICE_CONFIG_DESCRIPTION, &description);
  // Restarted 5 s after a failure, twice at that pace, then every minute;
  // the count starts again after a day without one.
  SC_ACTION actions[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = 24 * 60 * 60;
  failure.cActions = 3;
  failure.lpsaActions = actions;
  ::ChangeServiceConfig2W(service.value, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
  // Only a process that ends without saying it stopped counts as failed:
  // a stop for bad options says so, with exit code 2, and is not retried.
  SERVICE_FAILURE_ACTIONS_FLAG onlyCrashes{FALSE};
  ::ChangeServiceConfig2W(service.value, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onlyCrashes);
  SERVICE_PRESHUTDOWN_INFO preshutdown{kStopHintMs};
  ::ChangeServiceConfig2W(service.value, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown);
  AddEventSource(Widen(program));
  std::printf("installed the service %s: %s\n", name.c_str(), Narrow(command).c_str());
  return 0;
}

int RemoveService(const std::string& name) {
  Handle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.value == nullptr) {
    Diagnostics::Error(SystemError("opening the Service Control Manager") + ": run it as an administrator");
    return 1;
  }
  Handle service(::OpenServiceW(manager.value, Widen(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service.value == nullptr) {
    Diagnostics::Error(::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? "there is no service " + name
                                                                        : SystemError("opening the service"));
    return 1;
  }
  SERVICE_STATUS status{};
  if (::ControlService(service.value, SERVICE_CONTROL_STOP, &status)) {
    // Waited for as long as it said a stop takes, and a little more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopHintMs + 5000);
    while (::QueryServiceStatus(service.value, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  if (!::DeleteService(service.value)) {
    Diagnostics::Error(SystemError("removing the service"));
    return 1;
  }
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventLogKey);
  std::printf("removed the service %s\n", name.c_str());
  return 0;
}

int RunAsService(const std::string& name, std::function<int(const std::function<void()>& started)> run) {
  gName = Widen(name);
  gRun = std::move(run);
  // No console: the events go nowhere but to the journal, the hook and the
  // broker; the messages go to the Event Log.
  for (const int fd : {1, 2}) {
    // A service starts with no standard handles: descriptors 1 and 2 are
    // made to stand for NUL before the C library's streams use them.
    const int nul = ::_wopen(L"NUL", _O_WRONLY | _O_BINARY);
    if (nul >= 0 && nul != fd) {
      ::_dup2(nul, fd);
      ::_close(nul);
    }
  }
  std::freopen("NUL", "wb", stdout);
  std::freopen("NUL", "wb", stderr);
  gEventLog = ::RegisterEventSourceW(nullptr, kEventSource);
  Diagnostics::SetListener(ToEventLog);
  SERVICE_TABLE_ENTRYW table[] = {{gName.data(), ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    Diagnostics::Error(SystemError("starting as a service") + ": --service is for the Service Control Manager");
    return 1;
  }
  return 0;
}
