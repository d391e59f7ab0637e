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

// A node's or a reader's name, a level of every topic and a part of Home
// Assistant's ids: 1 to 64 letters, digits, _ and -. False with *why set.
bool CheckName(const std::string& name, std::string* why);
// A name made from any text (a device's file name): what no name holds
// becomes _, cut to 64.
std::string AsName(const std::string& text);

}  // namespace MqttTopic

// The topics of one reader: PREFIX/NODE/READER/..., so that no two readers
// of a fleet, on one host or many, share one.
struct ReaderTopics {
  std::string root;  // PREFIX/NODE/READER

  std::string event() const { return root + "/event"; }
  std::string status() const { return root + "/status"; }
  // Retained "ready" or "trouble": how the door's lock stands (--door).
  std::string door() const { return root + "/door"; }
  // Retained "ON" or "OFF": whether the key is on a bus now.
  std::string presence(const std::string& w1) const { return root + "/presence/" + w1; }
};
