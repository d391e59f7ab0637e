#pragma once

#include <cstdint>
#include <string>

// What taking a run lock came to. Busy passes by itself (another process
// of this user holds the name, or the disk is full): trying again later
// mends it. Unsafe needs a person: the lock's folder or file is another
// user's, can be written by others or cannot be made; *why says what to do.
enum class RunLockOutcome { Taken, Busy, Unsafe };

// A lock that one process of this user holds for a name while it runs: a
// file of that name in a folder only this user can write, locked while the
// object lives. The lock goes with the process, however it ends, so a
// crash leaves nothing to clear. Where the folder is, one rule for every
// process (the system's twin says it): another user can neither hold,
// make, delete nor swap it.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Taken, or *why says why not, with the file's name.
  RunLockOutcome take(const std::string& name, std::string* why);
  const std::string& file() const { return file_; }

  // The folder the locks of this process go in.
  static std::string Folder();

 private:
  std::string file_;
  std::intptr_t held_ = -1;  // the descriptor, or the HANDLE, of the file
};
