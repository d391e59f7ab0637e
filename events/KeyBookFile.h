#pragma once

#include <memory>
#include <string>

#include "FileStamp.h"
#include "FileWatch.h"
#include "KeyBook.h"

// A key book kept in a file, read again when the file changes (rewritten in
// place or replaced by a new file), so that a key added to the book is
// named from its next event on, with no restart. A book that no longer
// reads keeps the names it had, and says what is wrong once. Its file is
// watched too, so that a change is followed with no event at all.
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
  // The book as last read, without a look at its file: a reading never
  // changes, so another thread may keep it while a newer one is read.
  std::shared_ptr<const KeyBook> shared() const { return book_; }

  // For a book that opens a door: the one line that says when a user other
  // than its owner may change it (or its folder), and what to do; empty
  // when none may.
  std::string othersMayChange() const;

  // Readable when the file may have changed, from load() on; -1 where
  // nothing watches it.
  int changeFd() const { return watch_ ? watch_->fd() : -1; }
  // Takes what changeFd() holds and reads the book again when its file
  // changed: true when the book is another version now. Never blocks.
  bool follow();

 private:
  bool readInto(KeyBook* book, std::string* error) const;

  std::string fileName_;
  std::shared_ptr<const KeyBook> book_ = std::make_shared<const KeyBook>();
  FileStamp stamp_;
  std::unique_ptr<FileWatch> watch_;
};
