#pragma once

#include <cstddef>
#include <string>

// MQTT's rules for a topic we publish to, checked once at start for the
// prefixes a user gives (the URL's, Home Assistant's), so that a broker
// never has to refuse a message the program already promised to send.
namespace MqttTopic {

// The longest topic MQTT can carry: its length is a 16-bit number.
constexpr std::size_t kMaxLength = 65535;
// What we put after a prefix (a reader's name, a host name of at most 64
// bytes, "/event", "/config", ...) stays within this.
constexpr std::size_t kMaxSuffix = 1024;

// True when `prefix` can begin every topic we publish: not empty, not a
// broker's own `$` topics, no wildcard (+ #), no NUL, no empty level, UTF-8,
// and short enough for any suffix. False with *why set otherwise.
bool CheckPrefix(const std::string& prefix, std::string* why);

}  // namespace MqttTopic
