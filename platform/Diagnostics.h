#pragma once

#include <string>

// Messages for the person or the service manager watching standard error.
// Lines are written whole, from any thread. When standard error is the
// systemd journal (JOURNAL_STREAM names it), each line starts with its
// priority ("<3>" for an error), so the journal files it right.
namespace Diagnostics {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// The program's name, set once by main: the lines below start with it
// ("kestrova-read: the hook ...").
void SetProgram(const std::string& name);

// The line as it is, for texts that stand on their own (the reader's own
// error texts: "Hевозможно откpыть поpт COM1: ...").
void Say(Priority priority, const std::string& text);
// Hears every message as well, from any thread, one at a time (a Windows
// service's event log); none by default.
void SetListener(void (*listener)(Priority priority, const std::string& text));

// Outside text as a message may echo it: at most `max` characters, each
// byte that is no printable ASCII as "?", and "..." where it was cut. A
// whole file's line (a key book that is one long line, /etc/shadow given as
// a key book) never reaches a message or the journal.
std::string Excerpt(const std::string& text, std::size_t max = 20);

// The text after the program's name, for a text said elsewhere.
std::string Tagged(const std::string& text);

// The line after the program's name.
void Error(const std::string& text);
void Warning(const std::string& text);
void Info(const std::string& text);

}  // namespace Diagnostics
