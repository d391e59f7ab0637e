// Parses any text as a server address and as an MQTT URL. What parses must
// describe itself in a form that parses back to the same address; nothing
// may crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HostPort.h"
#include "MqttTopic.h"
#include "MqttUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (const auto address = HostPort::parse(text, 4304, &error)) {
    if (address->host.empty() || address->port < 1 || address->port > 65535) std::abort();
    const auto again = HostPort::parse(address->describe(), 1, &error);
    if (!again || again->host != address->host || again->port != address->port) std::abort();
  }
  for (const char* scheme : {"mqtt://", "mqtts://"}) {
    if (const auto url = MqttUrl::parse(scheme + text, &error)) {
      if (url->host.empty() || url->prefix.empty()) std::abort();
      if (url->user.find(':') != std::string::npos) std::abort();  // never a password
      if (std::string why; !MqttTopic::CheckPrefix(url->prefix, &why)) std::abort();
    }
  }
  return 0;
}
