#pragma once

#include <memory>
#include <string>

#include "FileLock.h"

// A lock that one process on this host holds for a name while it runs: a
// file of that name in the runtime folder ($XDG_RUNTIME_DIR, /run/lock,
// else the temporary folder), locked while the object lives. The lock
// goes with the process, however it ends, so a crash leaves nothing to
// clear.
class RunLock {
 public:
  // False with *why set ("in use by another program", or the system's
  // reason, with the file's name) when another process holds the name.
  // Where no runtime folder can be written there is nothing to take, and
  // that is no failure: true, and *why says where it could not be made.
  bool take(const std::string& name, std::string* why);
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  std::unique_ptr<FileLock> lock_;
};
