/*
 * Reads a text file of key names and access rules, then answers lookups by key. read() goes line
 * by line: a key line adds a name and becomes the last entry of order_, and the rule lines after
 * it go to that key. The first bad line ends the reading with the file name and line number in
 * *error; entries from the lines before it remain in the book.
 */
#include "KeyBook.h"

#include <atomic>
#include <cctype>

#include "Diagnostics.h"
#include "KeyEvent.h"
#include "Utf8.h"

namespace {

bool IsSpace(char c) {
  // The '\r' is here so that lines ending in CR LF lose it in the trim.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool KeyBook::read(std::istream& in, const std::string& fileName, std::string* error) {
  static std::atomic<std::uint64_t> readings{0};
  // The counter is shared by all KeyBook objects, so two readings in a run get different numbers,
  // even when one fails.
  version_ = ++readings;
  std::map<std::string, std::size_t> lineOf;
  std::string text;
  for (std::size_t number = 1; std::getline(in, text); ++number) {
    // A byte-order mark, as some editors write at the start of UTF-8.
    if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    const auto fail = [&](const std::string& what) {
      *error = fileName + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    std::size_t start = 0;
    while (start < text.size() && IsSpace(text[start])) ++start;
    std::size_t end = text.size();
    while (end > start && IsSpace(text[end - 1])) --end;
    if (start == end || text[start] == '#') continue;

    std::size_t keyEnd = start;
    while (keyEnd < end && !IsSpace(text[keyEnd])) ++keyEnd;
    const std::string key = text.substr(start, keyEnd - start);
    if (IsRuleWord(key)) {
      if (start == 0) return fail("a rule goes on an indented line under its key: " + key);
      if (order_.empty()) return fail("a rule with no key line above it: " + key);
      std::string what;
      if (!ReadRule(std::string_view(text).substr(start, end - start), &rules_[order_.back()], &what)) {
        return fail(what);
      }
      continue;
    }
    // The w1 name, or owfs's own form of the same key (01.000001FE0000, the
    // serial's bytes the other way round), as owdir prints it.
    std::optional<KeyEvent> parsed = KeyFromW1Name(key);
    if (!parsed) parsed = KeyFromOwfsName(key);
    if (!parsed) {
      return fail("not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): " + Diagnostics::Excerpt(key));
    }
    std::size_t nameStart = keyEnd;
    while (nameStart < end && IsSpace(text[nameStart])) ++nameStart;
    if (nameStart == end) {
      return fail("no name after the key " + key);
    }
    const std::string name = text.substr(nameStart, end - nameStart);
    if (!IsUtf8(name)) {
      return fail("the name is not UTF-8");
    }
    // Both spellings of a key lead to one id, so listing it once in each form is caught as a
    // duplicate.
    const std::string id = W1Name(*parsed);
    if (const auto it = lineOf.find(id); it != lineOf.end()) {
      return fail("the key " + key + " is named already on line " + std::to_string(it->second));
    }
    lineOf[id] = number;
    names_[id] = name;
    order_.push_back(id);
  }
  // getline() ends the loop at the end of the file and on a read error alike; bad() tells them
  // apart.
  if (in.bad()) {
    *error = fileName + ": cannot be read";
    return false;
  }
  return true;
}

std::optional<std::string> KeyBook::nameFor(const std::string& w1Name) const {
  const auto it = names_.find(Lower(w1Name));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

// Null means the key has no rule lines or is not in the book. The pointer leads into the book, so
// it must not outlive it.
const AccessRules* KeyBook::rulesFor(const std::string& w1Name) const {
  const auto it = rules_.find(Lower(w1Name));
  return it == rules_.end() ? nullptr : &it->second;
}
