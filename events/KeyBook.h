#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AccessRules.h"

// Names for known keys. A key book is text, one key a line: its w1 name
// (any case; or owfs's form of it, 01.000001FE0000), white space, then its
// name, the rest of the line, in UTF-8.
// Blank lines are skipped, and so is a line whose first character that is
// no white space is "#" (a "#" later in a line is part of the name).
// An indented line whose first word is a rule word (hours, from, until,
// off) is a rule of the key line above it (AccessRules.h); any other
// indented line is read as before.
// The book is read from its text alone, wherever that comes from (a file,
// a message).
class KeyBook {
 public:
  // Reads a book; false with *error set ("FILE:LINE: what is wrong") at
  // the first line that is none of the above.
  bool read(std::istream& in, const std::string& fileName, std::string* error);

  // The name for a key by its w1 name, any case.
  std::optional<std::string> nameFor(const std::string& w1Name) const;
  // The rules of a key by its w1 name, any case; null for a key with none
  // (or not in the book).
  const AccessRules* rulesFor(const std::string& w1Name) const;
  // How many keys have rules.
  std::size_t ruled() const { return rules_.size(); }
  std::size_t size() const { return names_.size(); }
  // Every key's w1 name (lowercase) and its name.
  const std::map<std::string, std::string>& names() const { return names_; }
  // Every key's w1 name (lowercase) in the order of the book's lines.
  const std::vector<std::string>& order() const { return order_; }
  // Tells one reading from another: each read() gives a number no book of
  // this process had before, so a reader of the book compares one number,
  // not tens of thousands of names.
  std::uint64_t version() const { return version_; }

 private:
  std::map<std::string, std::string> names_;  // lowercase w1 name -> name
  std::map<std::string, AccessRules> rules_;  // only the keys with rules
  std::vector<std::string> order_;
  std::uint64_t version_ = 0;
};
