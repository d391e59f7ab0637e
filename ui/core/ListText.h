#pragma once

#include <string>

// The rules of the list and the error display, in plain text (UTF-8).

// What appending `line` inserts at the end of a list whose last line is
// empty (no text, or text ending with a line break) or not: the line and a
// line break into the empty last line, else a line break and the line.
std::string AppendedText(bool lastLineEmpty, const std::string& line);

// The list's text ("\n" between lines, or "\r\n") as the file holds it:
// every line break CR LF.
std::string WithCrLf(const std::string& text);

// UTF-8 in Windows-1251, Windows' 8-bit code page for Cyrillic; a
// character the code page lacks becomes "?".
std::string Windows1251(const std::string& utf8);

// A message as the error box shows it: a "." is added when the message is
// not empty and its last character sorts above ".".
std::string ErrorBoxText(const std::string& message);
