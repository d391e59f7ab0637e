/*
 * Tests topic prefixes and names against their rules, and makes a valid name of text that may
 * break them. Each check is a chain in which the first rule broken sets *why and falls through to
 * false; on success *why is left as it was.
 */
#include "MqttTopic.h"

#include <algorithm>

#include "Utf8.h"

namespace MqttTopic {

bool CheckPrefix(const std::string& prefix, std::string* why) {
  // Stands first because front() and back() below are undefined on an empty string.
  if (prefix.empty()) {
    *why = "it is empty";
  } else if (prefix.front() == '$') {
    *why = "topics that begin with $ are the broker's own";
  } else if (prefix.find_first_of("+#") != std::string::npos || prefix.find('\0') != std::string::npos) {
    *why = "a topic holds no +, # or NUL";
  } else if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos) {
    *why = "no level of it may be empty";
  } else if (!IsUtf8(prefix)) {
    *why = "it is not UTF-8";
  } else if (prefix.size() > kMaxLength - kMaxSuffix) {
    *why = "it is longer than " + std::to_string(kMaxLength - kMaxSuffix) + " bytes";
  } else {
    return true;
  }
  return false;
}

namespace {

constexpr std::size_t kMaxName = 64;

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool CheckName(const std::string& name, std::string* why) {
  if (name.empty() || name.size() > kMaxName) {
    *why = "1 to " + std::to_string(kMaxName) + " characters";
  } else if (!std::all_of(name.begin(), name.end(), NameCharacter)) {
    *why = "only letters, digits, _ and -";
  } else {
    return true;
  }
  return false;
}

// Works byte by byte: "usb 0.1" gives "usb_0_1", and a two-byte UTF-8 character gives two
// underscores. Different texts can therefore give one name.
std::string AsName(const std::string& text) {
  std::string name;
  for (const char c : text.substr(0, kMaxName)) name.push_back(NameCharacter(c) ? c : '_');
  return name.empty() ? "_" : name;
}

}  // namespace MqttTopic
