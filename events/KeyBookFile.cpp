/*
 * Reads a key book from its file and swaps in a new one once the file's stamp differs. Each
 * reading fills a fresh KeyBook through readInto(), and book_ is replaced only when that succeeds,
 * so a failed reading leaves the old book whole. load() comes first, since it sets the watch and
 * the stamp; after that follow() takes what the watch holds and lets current() compare stamps and
 * reread.
 */
#include "KeyBookFile.h"

#include <sstream>

#include "Diagnostics.h"
#include "FileRights.h"
#include "NamedFile.h"

bool KeyBookFile::readInto(KeyBook* book, std::string* error) const {
  std::string why;
  const auto text = NamedFile::ReadWhole(fileName_, kMaxSize, &why);
  if (!text) {
    *error = "cannot read the key book " + fileName_ + ": " + why;
    return false;
  }
  std::istringstream in(*text);
  return book->read(in, fileName_, error);
}

bool KeyBookFile::load(std::string* error) {
  // Watched before the first look: a change in between is not missed.
  watch_ = std::make_unique<FileWatch>(fileName_);
  if (!watch_->error().empty()) {
    Diagnostics::Warning("the key book " + fileName_ + " is not watched (" + watch_->error() +
                         "): a change of it is followed at the next event");
  }
  // Taken before the reading, so that a change made during it is still measured against the older
  // stamp at the next look.
  stamp_ = StampOf(fileName_);
  auto book = std::make_shared<KeyBook>();
  if (!readInto(book.get(), error)) return false;
  book_ = std::move(book);
  return true;
}

const KeyBook* KeyBookFile::current() {
  const FileStamp now = StampOf(fileName_);
  if (now == stamp_) return book_.get();
  stamp_ = now;  // a version is read, or said, once
  auto fresh = std::make_shared<KeyBook>();
  std::string error;
  if (readInto(fresh.get(), &error)) {
    book_ = std::move(fresh);
    Diagnostics::Info("read the key book again: " + std::to_string(book_->size()) + " key(s)");
  } else {
    const bool ruled = book_->ruled() > 0;
    Diagnostics::Warning(error + (ruled ? "; the names and rules read before stay" : "; the names read before stay"));
  }
  // The pointer lasts until a later call replaces book_; a caller that needs it longer holds
  // shared().
  return book_.get();
}

bool KeyBookFile::follow() {
  if (!watch_ || !watch_->changed()) return false;
  const std::uint64_t before = book_->version();
  // After a failed reading book_ is still the old one, so its version is equal and this is false.
  return current()->version() != before;
}

std::string KeyBookFile::othersMayChange() const {
  const std::string why = OthersMayChange(fileName_);
  if (why.empty()) return {};
  return "the key book " + fileName_ + " opens the door, and another user may change it: " + why +
         "; make the book and its folder root's and writable by root alone (kestrova-keys(5))";
}
