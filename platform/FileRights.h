#pragma once

#include <string>

// What lets a user other than the file's own change it, for a file whose
// contents open a door: the file, or the folder it is in (where a new file
// can take its place), writable by every user or by a group of others, or
// owned by a user who is neither root nor this program's. Empty when none
// holds, or where the system's rights are not looked at (Windows' are
// lists of their own). Links are followed: the file they name counts.
std::string OthersMayChange(const std::string& path);
