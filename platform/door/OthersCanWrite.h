#pragma once

#include <string>

// What makes `file` (or its folder) writable by a user other than the one
// who runs the program (and root): "FILE is writable by its group", "the
// folder DIR is writable by everyone". Empty when only its owner can write
// it, or when the system's rights are not looked at (Windows' ACLs). A
// folder with the sticky bit (/tmp) lets nobody replace another's file.
std::string OthersCanWrite(const std::string& file);
