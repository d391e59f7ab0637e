#include "HookProcess.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "NamedFile.h"
#include "Utf16.h"

namespace {

HANDLE Handle(long long value) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

std::string SystemError(const char* what) {
  return std::string(what) + " failed (system error " + std::to_string(::GetLastError()) + ")";
}

// An inheritable copy of `handle`, for the child's standard handles.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

bool HookProcess::Find(const std::string& program, std::string* why) {
  // As CreateProcess looks: a name with a folder in it as it stands, any
  // other in the usual places and along PATH, with .exe when it has none.
  if (program.find_first_of("\\/:") != std::string::npos) {
    return NamedFile::CheckRegular(program, NamedFile::Access::Execute, why);
  }
  wchar_t found[MAX_PATH];
  if (::SearchPathW(nullptr, Widen(program).c_str(), L".exe", MAX_PATH, found, nullptr) != 0) return true;
  *why = "not found on PATH";
  return false;
}

std::vector<std::string> HookProcess::Environment(const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  // Read wide: the narrow block would be in the code page, not UTF-8.
  if (wchar_t* block = ::GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      if (_wcsnicmp(entry, L"KESTROVA_", 9) != 0) environment.push_back(Narrow(entry));
    }
    ::FreeEnvironmentStringsW(block);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

void HookProcess::PrepareThread() {}

HookProcess::~HookProcess() {
  if (input_ >= 0) ::CloseHandle(Handle(input_));
  if (id_ >= 0) ::CloseHandle(Handle(id_));
  if (job_ >= 0) ::CloseHandle(Handle(job_));
}

bool HookProcess::start(const std::string& program, const std::vector<std::string>& environment, std::string* why) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // A pipe that holds any record whole, so that feeding it never waits on a
  // hook that does not read.
  if (!::CreatePipe(&read, &write, &inherit, 1 << 20)) {
    *why = SystemError("CreatePipe");
    return false;
  }
  ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  DWORD noWait = PIPE_NOWAIT;
  ::SetNamedPipeHandleState(write, &noWait, nullptr, nullptr);

  // Its output is no event: it joins our messages.
  HANDLE errors = Inheritable(::GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read;
  startup.hStdOutput = errors;
  startup.hStdError = errors;

  // UTF-8 inside, UTF-16 to the child: its names arrive as they were written.
  std::wstring block;
  for (const auto& entry : environment) block += Widen(entry) + L'\0';
  block += L'\0';
  std::wstring commandLine = L"\"" + Widen(program) + L"\"";
  PROCESS_INFORMATION process{};
  // Held at its start until it is in its job: nothing it starts escapes.
  const BOOL created =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                       &startup, &process);
  if (!created) *why = SystemError("CreateProcess");
  ::CloseHandle(read);
  if (errors != nullptr) ::CloseHandle(errors);
  if (!created) {
    ::CloseHandle(write);
    return false;
  }
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    ::AssignProcessToJobObject(job, process.hProcess);
    job_ = reinterpret_cast<std::intptr_t>(job);
  }
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  id_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  input_ = reinterpret_cast<std::intptr_t>(write);
  return true;
}

bool HookProcess::feed(const std::string& input, Clock::time_point deadline, Waitable stop) {
  std::size_t done = 0;
  bool fed = true;
  while (done < input.size()) {
    DWORD written = 0;
    if (!::WriteFile(Handle(input_), input.data() + done, static_cast<DWORD>(input.size() - done), &written,
                     nullptr)) {
      break;  // the hook does not read its input: its business
    }
    done += written;
    if (done == input.size()) break;
    // The pipe is full: looked at again shortly, until the deadline or the
    // stop.
    if (Clock::now() >= deadline || WaitForAny({stop}, std::chrono::milliseconds(10)) == 0) {
      fed = false;
      break;
    }
  }
  ::CloseHandle(Handle(input_));
  input_ = -1;
  return fed;
}

bool HookProcess::ended(std::string* failure) {
  if (::WaitForSingleObject(Handle(id_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(Handle(id_), &code);
  failure->clear();
  if (code != 0) *failure = "failed with exit code " + std::to_string(code);
  return true;
}

void HookProcess::kill() {
  if (job_ >= 0) {
    ::TerminateJobObject(Handle(job_), 1);
  } else {
    ::TerminateProcess(Handle(id_), 1);
  }
  ::WaitForSingleObject(Handle(id_), 5000);
}
