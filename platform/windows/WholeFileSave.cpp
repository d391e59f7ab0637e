#include "WholeFileSave.h"

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  if (slash == 2 && path[1] == L':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

DWORD WriteWhole(const std::wstring& path, const std::string& bytes, FileWriteCall write) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD error = NO_ERROR;
  DWORD written = 0;
  if (!write(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    error = ::GetLastError();
  } else if (written != bytes.size()) {
    error = ERROR_DISK_FULL;
  } else if (!::FlushFileBuffers(file)) {
    error = ::GetLastError();
  }
  if (!::CloseHandle(file) && error == NO_ERROR) error = ::GetLastError();
  return error;
}

}  // namespace

DWORD SaveFileWhole(const std::wstring& path, const std::string& bytes, FileWriteCall write) {
  // The new file in the target's folder, so that it takes the target's
  // place on the same volume, in one step.
  wchar_t fresh[MAX_PATH] = {};
  if (::GetTempFileNameW(FolderOf(path).c_str(), L"kst", 0, fresh) == 0) return ::GetLastError();
  DWORD error = WriteWhole(fresh, bytes, write);
  if (error == NO_ERROR &&
      !::ReplaceFileW(path.c_str(), fresh, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    error = ::GetLastError();
    // No file to replace: the new one is moved into its place.
    if (error == ERROR_FILE_NOT_FOUND &&
        ::MoveFileExW(fresh, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = NO_ERROR;
    } else if (error == ERROR_FILE_NOT_FOUND) {
      error = ::GetLastError();
    }
  }
  if (error != NO_ERROR) ::DeleteFileW(fresh);
  return error;
}
