#pragma once
// A folder for what a service keeps (its journal), made with rights for
// the accounts a service runs under and no one else's.
#include <string>

// Makes `folder` (UTF-8, a full name) and each missing folder above it,
// each new one open only to SYSTEM, under which a service runs, and the
// Administrators, whose own rights no folder can take away; files made in
// it inherit that. Folders already there are left with their rights. True
// when the folder is there after; otherwise false with the reason in
// *error.
bool MakePrivateFolder(const std::string& folder, std::string* error);

// The folder a file's full name is in ("C:\ProgramData\kestrova" for
// "C:\ProgramData\kestrova\keys.db"); empty for a name with none.
std::string FolderOf(const std::string& file);
