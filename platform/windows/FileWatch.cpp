#include "FileWatch.h"

// No watch on Windows yet: the file is looked at when anything else wakes
// the program (its next event).
FileWatch::FileWatch(const std::string& path) : name_(path) {}

FileWatch::~FileWatch() = default;

bool FileWatch::changed() {
  return false;
}
