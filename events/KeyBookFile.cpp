#include "KeyBookFile.h"

#include <sys/stat.h>

#include <sstream>

#include "Diagnostics.h"
#include "NamedFile.h"

KeyBookFile::Stamp KeyBookFile::look() const {
  struct stat st {};
  if (::stat(fileName_.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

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
  stamp_ = look();
  return readInto(&book_, error);
}

const KeyBook* KeyBookFile::current() {
  const Stamp now = look();
  if (now == stamp_) return &book_;
  stamp_ = now;  // a version is read, or said, once
  KeyBook fresh;
  std::string error;
  if (readInto(&fresh, &error)) {
    book_ = std::move(fresh);
    Diagnostics::Info("read the key book again: " + std::to_string(book_.size()) + " key(s)");
  } else {
    Diagnostics::Warning(error + "; the names read before stay");
  }
  return &book_;
}
