#pragma once

#include <string>
#include <vector>

#include "NamedFile.h"

// Names that stand for something other than a regular file or a folder,
// each system's own (posix/, windows/): on POSIX a FIFO nobody writes, a
// socket and /dev/zero; on Windows the NUL device.
class SpecialNames {
 public:
  struct Name {
    std::string name;
    NamedFile::Kind kind;
  };

  // Makes what must be made in `folder`.
  explicit SpecialNames(const std::string& folder);
  ~SpecialNames();
  SpecialNames(const SpecialNames&) = delete;
  SpecialNames& operator=(const SpecialNames&) = delete;

  const std::vector<Name>& all() const { return names_; }
  // A device that never ends.
  static std::string EndlessDevice();
  // Whether running a file is a right of its own (not on Windows, where a
  // file that can be read can be run).
  static bool ExecuteIsARight();

 private:
  std::vector<Name> names_;
  long long socket_ = -1;
};
