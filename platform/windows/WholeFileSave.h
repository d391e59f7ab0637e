#pragma once
// A file saved whole or not at all.
#include <windows.h>

#include <string>

// The write call, so that a test can make one fail.
using FileWriteCall = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// Writes `bytes` to a new file beside `path`, flushes it, and only when
// all of it is on disk puts it in the place of `path` (ReplaceFileW for a
// file that is there, which keeps its attributes and rights; MoveFileExW,
// written through, for a new one). A write that fails leaves the old file
// as it was and no new one behind. NO_ERROR when `path` holds the bytes;
// else the system's error code (ERROR_DISK_FULL for a write that took
// fewer bytes than given).
DWORD SaveFileWhole(const std::wstring& path, const std::string& bytes, FileWriteCall write = &::WriteFile);
