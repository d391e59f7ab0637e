#pragma once

#include <string>

// Messages for the person or the service manager watching standard error.
// Lines are written whole, from any thread. When standard error is the
// systemd journal (JOURNAL_STREAM names it), each line starts with its
// priority ("<3>" for an error), so the journal files it right.
namespace Diagnostics {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

void Say(Priority priority, const std::string& text);
inline void Error(const std::string& text) { Say(Priority::Error, text); }
inline void Warning(const std::string& text) { Say(Priority::Warning, text); }
inline void Info(const std::string& text) { Say(Priority::Info, text); }

}  // namespace Diagnostics
