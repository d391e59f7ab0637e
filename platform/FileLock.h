#pragma once

#include <cstdint>
#include <string>

// An advisory lock on a whole file, held while this object lives: a second
// holder, in this process or another, is refused at once, never waited for.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // False with *why set: "in use by another program" when it is held, or
  // the system's reason.
  bool take(const std::string& file, std::string* why);

 private:
  std::intptr_t held_ = -1;  // the descriptor, or the HANDLE, of the file
};
