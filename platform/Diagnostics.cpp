/*
 * Builds each message as one string and writes it to standard error under a lock, then passes the
 * untagged-by-priority text to the listener. Error(), Warning() and Info() add the program's name
 * and end in Say().
 */
#include "Diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ConsoleText.h"
#include "StderrJournal.h"

namespace {

std::mutex gMutex;
std::string gProgram;
void (*gListener)(Diagnostics::Priority, const std::string&) = nullptr;


}  // namespace

namespace Diagnostics {

void SetProgram(const std::string& name) {
  // Written without the lock, so it must be set before other threads send messages.
  gProgram = name;
}

std::string Excerpt(const std::string& text, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < max; ++i) {
    const char c = text[i];
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (text.size() > max) out += "...";
  return out;
}

std::string Tagged(const std::string& text) {
  return gProgram.empty() ? text : gProgram + ": " + text;
}

void SetListener(void (*listener)(Priority priority, const std::string& text)) {
  const std::lock_guard<std::mutex> lock(gMutex);
  gListener = listener;
}

void Error(const std::string& text) {
  Say(Priority::Error, Tagged(text));
}

void Warning(const std::string& text) {
  Say(Priority::Warning, Tagged(text));
}

void Info(const std::string& text) {
  Say(Priority::Info, Tagged(text));
}

void Say(Priority priority, const std::string& text) {
  static const bool journal = StderrIsJournal();
  std::string line;
  if (journal) {
    line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  }
  line += text;
  line += '\n';
  // Held through the listener's call as well, so a listener must not call Say() or SetListener():
  // the mutex is not recursive.
  const std::lock_guard<std::mutex> lock(gMutex);
  if (!WriteToConsole(stderr, line)) std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (gListener != nullptr) gListener(priority, text);
}

}  // namespace Diagnostics
