#pragma once

#include <string>
#include <sys/types.h>

#include "KeyBook.h"

// A key book kept in a file, read again when the file changes (rewritten in
// place or replaced by a new file), so that a key added to the book is
// named from its next event on, with no restart. A book that no longer
// reads keeps the names it had, and says what is wrong once.
class KeyBookFile {
 public:
  // A book of tens of thousands of keys fits; a file past this is no book.
  static constexpr std::size_t kMaxSize = 1 << 20;

  explicit KeyBookFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // The first reading. False with *error set ("cannot read the key book
  // FILE: reason", or "FILE:LINE: what is wrong").
  bool load(std::string* error);
  // The book, read again first if its file changed since the last look.
  const KeyBook* current();

 private:
  // What tells one version of the file from another.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modifiedNs = 0;
    bool operator==(const Stamp& other) const {
      return device == other.device && inode == other.inode && size == other.size &&
             modifiedNs == other.modifiedNs;
    }
  };
  Stamp look() const;
  bool readInto(KeyBook* book, std::string* error) const;

  std::string fileName_;
  KeyBook book_;
  Stamp stamp_;
};
