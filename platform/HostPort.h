#pragma once

#include <optional>
#include <string>

// A server's address as users write it: "HOST", "HOST:PORT", "[V6]",
// "[V6]:PORT", or a bare IPv6 address ("::1", two colons or more, no
// port). One parser for every server we talk to (owserver, MQTT brokers).
// Plain C++.
struct HostPort {
  std::string host;  // without brackets: "::1"
  int port = 0;

  // The address, with `defaultPort` where none is given; nothing with
  // *error set.
  static std::optional<HostPort> parse(const std::string& text, int defaultPort, std::string* error);
  // "host:1883", "[::1]:1883": as parse() takes it back.
  std::string describe() const;
};
