#include "PrivateFolder.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "SystemError.h"
#include "Utf16.h"

namespace {

// Protected (nothing inherited from above), full control for SYSTEM and
// the Administrators, inherited by the files and folders made inside.
const wchar_t kPrivateRights[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  // "C:\keys.db" is in "C:\", not in "C:".
  if (slash == 2 && file[1] == ':') return file.substr(0, 3);
  return file.substr(0, slash);
}

bool MakePrivateFolder(const std::string& folder, std::string* error) {
  const std::wstring wide = Widen(folder);
  if (wide.empty() || IsFolder(wide)) return true;
  // The missing folders, from the deepest up to the first one there.
  std::vector<std::wstring> missing;
  for (std::wstring at = wide; !at.empty() && !IsFolder(at);) {
    missing.push_back(at);
    const std::size_t slash = at.find_last_of(L"\\/");
    if (slash == std::wstring::npos || (slash == 2 && at[1] == L':')) break;
    at.resize(slash);
  }
  PSECURITY_DESCRIPTOR rights = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateRights, SDDL_REVISION_1, &rights, nullptr)) {
    if (error) *error = "the folder " + folder + " cannot be made: " + SystemErrorText(::GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, rights, FALSE};
  bool made = true;
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    const DWORD code = ::CreateDirectoryW(level->c_str(), &attributes) ? NO_ERROR : ::GetLastError();
    if (IsFolder(*level)) continue;  // made, or made meanwhile by another
    if (error) {
      *error = "the folder " + folder + " cannot be made: " +
               (code == ERROR_ALREADY_EXISTS || code == NO_ERROR ? Narrow(*level) + " is a file"
                                                                  : SystemErrorText(code));
    }
    made = false;
    break;
  }
  ::LocalFree(rights);
  return made;
}
