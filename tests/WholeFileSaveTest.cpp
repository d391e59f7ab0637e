// A file saved whole or not at all, on Windows (under Wine in the tests):
// the old file stays as it was when a write fails, and nothing is left
// beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "WholeFileSave.h"

namespace {

std::wstring NewFolder() {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its path with a backslash, so the name follows directly. The process id
  // keeps test processes running side by side out of each other's folders.
  const std::wstring folder = std::wstring(temp) + L"kestrova-save-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(::GetTickCount64());
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Lists whatever is in the folder, so a temporary file left beside the saved one makes the
// comparison with a one-name list fail.
std::vector<std::wstring> Files(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// Gives "(none)" for a file that cannot be opened, which keeps a missing file apart from an empty
// one, "". It makes one read of at most 65536 bytes, so test contents must stay below that.
std::string Bytes(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  std::string bytes(65536, '\0');
  DWORD n = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  ::CloseHandle(file);
  bytes.resize(n);
  return bytes;
}

// ASSERT_EQ returns from this helper only, which must therefore be void; the calling test still
// runs on.
void Put(const std::wstring& path, const std::string& bytes) {
  ASSERT_EQ(SaveFileWhole(path, bytes), static_cast<DWORD>(NO_ERROR));
}

// Writes half, then the disk is full.
BOOL WINAPI HalfThenFull(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED) {
  ::WriteFile(file, data, size / 2, written, nullptr);
  ::SetLastError(ERROR_DISK_FULL);
  // The error is set after the real write, which could otherwise change it. Of 25 bytes given, 12
  // reach the file.
  return FALSE;
}

// Says it took fewer bytes than given.
BOOL WINAPI ShortWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED) {
  // The call itself succeeds and sets no disk error: only the count, one less than the size, shows
  // the loss. The ERROR_DISK_FULL expected for it has to come from SaveFileWhole.
  return ::WriteFile(file, data, size - 1, written, nullptr);
}

BOOL WINAPI DeviceFault(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
  *written = 0;
  ::SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

TEST(SaveFileWhole, ReplacesAFileOrMakesANewOneAndLeavesNothingBeside) {
  const std::wstring folder = NewFolder();
  const std::wstring path = folder + L"\\ds1 Ключи.txt";
  Put(path, "first\r\n");
  EXPECT_EQ(Bytes(path), "first\r\n");
  Put(path, "second, longer\r\n");
  EXPECT_EQ(Bytes(path), "second, longer\r\n");
  // Empty contents still make a file: the result is "", not "(none)".
  Put(path, "");
  EXPECT_EQ(Bytes(path), "");
  EXPECT_EQ(Files(folder), std::vector<std::wstring>{L"ds1 Ключи.txt"});
}

TEST(SaveFileWhole, AWriteThatFailsLeavesTheOldFileAsItWas) {
  const struct {
    const char* what;
    // Passed to SaveFileWhole in place of its usual write, so the failure comes without a full or
    // broken disk.
    FileWriteCall write;
    DWORD error;
  } cases[] = {{"half, then a full disk", &HalfThenFull, ERROR_DISK_FULL},
               {"fewer bytes taken", &ShortWrite, ERROR_DISK_FULL},
               {"the device fails", &DeviceFault, ERROR_WRITE_FAULT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring folder = NewFolder();
    const std::wstring path = folder + L"\\ds1.txt";
    Put(path, "the old list\r\n");
    EXPECT_EQ(SaveFileWhole(path, "a new list, never whole\r\n", c.write), c.error);
    EXPECT_EQ(Bytes(path), "the old list\r\n");
    EXPECT_EQ(Files(folder), std::vector<std::wstring>{L"ds1.txt"});
    // And a file that was not there is not made.
    const std::wstring fresh = folder + L"\\new.txt";
    EXPECT_EQ(SaveFileWhole(fresh, "never whole\r\n", c.write), c.error);
    EXPECT_EQ(Bytes(fresh), "(none)");
    EXPECT_EQ(Files(folder), std::vector<std::wstring>{L"ds1.txt"});
  }
}

TEST(SaveFileWhole, AFolderThatIsNotThereIsSaid) {
  // The parent exists but the folder inside it was never made. Just the failure is checked, not
  // which error code it gives.
  EXPECT_NE(SaveFileWhole(NewFolder() + L"\\no such folder\\ds1.txt", "x"), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
