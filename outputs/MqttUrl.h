#pragma once

#include <optional>
#include <string>

// Where events go over MQTT: mqtt://[USER@]HOST[:PORT][/PREFIX], or mqtts://
// for TLS. A password never stands in the URL: it comes from the
// environment or a file, so that it shows in no process list.
struct MqttUrl {
  bool tls = false;
  std::string user;
  std::string host;
  int port = 1883;
  std::string prefix = "kestrova";

  // The URL, or nothing with *error set.
  static std::optional<MqttUrl> parse(const std::string& text, std::string* error);
  // "mqtt://host:1883" for messages: no user, no password.
  std::string describe() const;
};

// What a broker asks besides its URL: the password (from the environment or
// a file, never the command line) and, for mqtts://, a certificate
// authority of one's own (a PEM file) in place of the system's.
struct MqttAccess {
  std::string password;
  std::string caFile;
};
