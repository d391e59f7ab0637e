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

  // Whether no one holds FILE's lock now (a reader's look: it takes no lock
  // that lasts). False too when FILE cannot be opened to read.
  static bool Free(const std::string& file);

 private:
  std::intptr_t held_ = -1;  // the descriptor, or the HANDLE, of the file
};
