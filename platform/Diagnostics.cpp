#include "Diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// JOURNAL_STREAM is "DEVICE:INODE" of the journal's socket; it counts only
// when standard error is still that socket.
bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st {};
  return fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::mutex gMutex;
std::string gProgram;


}  // namespace

namespace Diagnostics {

void SetProgram(const std::string& name) {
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
  const std::lock_guard<std::mutex> lock(gMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace Diagnostics
