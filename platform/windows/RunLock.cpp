/*
 * Holds a named lock as an exclusive lock on the first byte of a file in the temporary folder. It
 * lasts as long as the open handle, which take() leaves in held_ for the destructor to close. A
 * lock held elsewhere or a full disk gives Busy, other failures Unsafe.
 */
#include "RunLock.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "Utf16.h"

// Windows gives every user a temporary folder of their own (a service's is
// the system's), which others cannot write: the locks go there.
std::string RunLock::Folder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error ? std::string() : temp.string();
}

RunLockOutcome RunLock::take(const std::string& name, std::string* why) {
  why->clear();
  const std::string folder = Folder();
  if (folder.empty()) {
    *why = "no temporary folder takes the lock " + name + ": set TEMP to a folder of this user's";
    return RunLockOutcome::Unsafe;
  }
  const std::string file = (std::filesystem::u8path(folder) / name).string();
  // A file left by an earlier run is opened as it is: the lock counts, not the file's presence.
  // Full sharing lets a second program get as far as the lock and fail there.
  const HANDLE handle = ::CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    *why = file + " cannot be made (system error " + std::to_string(error) + ")";
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? RunLockOutcome::Busy : RunLockOutcome::Unsafe;
  }
  // Offset 0: a lock may lie past a file's end, so a new, empty file takes it too.
  OVERLAPPED where{};
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    file_ = file;
    held_ = reinterpret_cast<std::intptr_t>(handle);
    return RunLockOutcome::Taken;
  }
  // Read before CloseHandle, which may change it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (error == ERROR_LOCK_VIOLATION) {
    *why = file + " is in use by another program of this user";
    return RunLockOutcome::Busy;
  }
  *why = file + " cannot be locked (system error " + std::to_string(error) + ")";
  return RunLockOutcome::Unsafe;
}

RunLock::~RunLock() {
  // Closing the handle lets the lock go.
  if (held_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(held_));
}
