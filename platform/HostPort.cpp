#include "HostPort.h"

#include "Net.h"

#include <cstdlib>

namespace {

// 1 to 65535 in decimal, nothing else.
std::optional<int> PortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<HostPort> HostPort::parse(const std::string& text, int defaultPort, std::string* error) {
  HostPort address{text, defaultPort};
  std::string port;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
      *error = "not an address: " + text;
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    hasPort = close + 1 < text.size();
    if (hasPort) port = text.substr(close + 2);
  } else if (const auto colon = text.find(':');
             colon != std::string::npos) {
    if (text.find(':', colon + 1) == std::string::npos) {
      address.host = text.substr(0, colon);
      port = text.substr(colon + 1);
      hasPort = true;
    } else if (!Net::IsIpv6Address(text)) {
      // "h:1:2" is neither a host with a port nor an address: say so now,
      // not when the first connection fails.
      *error = "not an address (an IPv6 address with a port goes in brackets: [::1]:4304): " + text;
      return std::nullopt;
    }
  }
  if (hasPort) {
    const auto number = PortNumber(port);
    if (!number) {
      *error = "not a port number: " + port;
      return std::nullopt;
    }
    address.port = *number;
  }
  if (address.host.empty()) {
    *error = "no host: " + text;
    return std::nullopt;
  }
  // No host name or address holds brackets, spaces or control characters;
  // one that did could not be written back unambiguously.
  for (const char c : address.host) {
    if (c == '[' || c == ']' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      *error = "not a host: " + address.host;
      return std::nullopt;
    }
  }
  return address;
}

std::string HostPort::describe() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
