#pragma once
// Text for a console as the console takes it. On Windows a console is
// written in UTF-16 (WriteConsoleW), whatever its code page; a pipe or a
// file gets the UTF-8 bytes as they are, as on POSIX, where nothing is done.
#include <cstdio>
#include <string_view>

// Writes `utf8` to `stream` when it is a console and says true; false (and
// nothing written) when it is not, for the caller's own fwrite.
bool WriteToConsole(std::FILE* stream, std::string_view utf8);
