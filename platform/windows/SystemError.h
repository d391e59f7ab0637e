#pragma once
// Windows' own words for an error code (GetLastError's), in UTF-8, without
// the line break and full stop FormatMessage ends them with; "Windows error
// N" for a code it has no text for.
#include <string>

std::string SystemErrorText(unsigned long code);
