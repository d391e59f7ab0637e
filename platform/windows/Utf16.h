#pragma once
// Windows speaks UTF-16 in its wide (W) calls; everything inside Kestrova is
// UTF-8. These two turn one into the other at the edge of a Windows call.
// Bytes that are not valid UTF-8 (or lone surrogates) become U+FFFD rather
// than being dropped, so a name that arrives damaged still shows where.
#include <string>
#include <string_view>

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
