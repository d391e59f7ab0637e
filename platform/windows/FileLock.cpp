#include "FileLock.h"

#include <windows.h>

#include "Utf16.h"

namespace {

// Windows' locks are binding: a lock on bytes SQLite reads or locks itself
// would fail its own calls. So the lock is on one byte far past any file's
// end and SQLite's lock bytes, which nobody reads.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

FileLockOutcome FileLock::take(const std::string& file, std::string* why) {
  const HANDLE handle = ::CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *why = "cannot be opened (system error " + std::to_string(::GetLastError()) + ")";
    return FileLockOutcome::Failed;
  }
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    held_ = reinterpret_cast<std::intptr_t>(handle);
    return FileLockOutcome::Taken;
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (error == ERROR_LOCK_VIOLATION) {
    *why = "in use by another program";
    return FileLockOutcome::HeldByAnother;
  }
  *why = "system error " + std::to_string(error);
  return FileLockOutcome::Failed;
}

bool FileLock::Free(const std::string& file) {
  const HANDLE handle = ::CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A shared lock on the writer's byte is had only while no writer holds it.
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  const bool free = ::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
  ::CloseHandle(handle);  // and the shared lock with it
  return free;
}

FileLock::~FileLock() {
  // Closing the handle lets the lock go.
  if (held_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(held_));
}
