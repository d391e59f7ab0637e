#include "MqttTopic.h"

#include "Utf8.h"

namespace MqttTopic {

bool CheckPrefix(const std::string& prefix, std::string* why) {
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

}  // namespace MqttTopic
