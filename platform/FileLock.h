#pragma once

#include <cstdint>
#include <string>

// What taking a file's lock came to: held now, held already by another
// holder (in this process or another), or failed for a reason of the
// system's (the file cannot be opened).
enum class FileLockOutcome { Taken, HeldByAnother, Failed };

// An advisory lock on a whole file, held while this object lives: a second
// holder, in this process or another, is refused at once, never waited for.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Unless Taken, *why says why: "in use by another program" when it is
  // held, or the system's reason.
  FileLockOutcome take(const std::string& file, std::string* why);

  // Whether no one holds FILE's lock now (a reader's look: it takes no lock
  // that lasts). False too when FILE cannot be opened to read.
  static bool Free(const std::string& file);

 private:
  std::intptr_t held_ = -1;  // the descriptor, or the HANDLE, of the file
};
