/*
 * Takes a broker URL apart from the outside in: the scheme, the prefix after the first slash, the
 * user before the last @, and then the host and port, with the scheme's port as the default. The
 * first part that fails ends the parse.
 */
#include "MqttUrl.h"

#include "Diagnostics.h"
#include "HostPort.h"
#include "MqttTopic.h"

std::optional<MqttUrl> MqttUrl::parse(const std::string& text, std::string* error) {
  MqttUrl url;
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("mqtts://", 0) == 0) {
    rest = text.substr(8);
    url.tls = true;
    url.port = 8883;
  } else {
    *error = "an MQTT URL begins with mqtt:// or mqtts://: " + text;
    return std::nullopt;
  }
  const auto slash = rest.find('/');
  if (slash != std::string::npos) {
    url.prefix = rest.substr(slash + 1);
    rest.resize(slash);
    if (std::string why; !MqttTopic::CheckPrefix(url.prefix, &why)) {
      *error = "not a topic prefix (" + why + "): " + Diagnostics::Excerpt(url.prefix, 40);
      return std::nullopt;
    }
  }
  // The last @ splits, so "a@b@host" gives user "a@b".
  if (const auto at = rest.rfind('@'); at != std::string::npos) {
    url.user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The message leaves the text out, since it would show the password.
    if (url.user.find(':') != std::string::npos) {
      *error = "no password in the URL: put it in KESTROVA_MQTT_PASSWORD or --mqtt-password-file";
      return std::nullopt;
    }
    if (url.user.empty()) {
      *error = "an empty user name before @";
      return std::nullopt;
    }
  }
  const auto address = HostPort::parse(rest, url.port, error);
  if (!address) return std::nullopt;
  url.host = address->host;
  url.port = address->port;
  return url;
}

std::string MqttUrl::describe() const {
  return std::string(tls ? "mqtts://" : "mqtt://") + HostPort{host, port}.describe();
}
