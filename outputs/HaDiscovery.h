#pragma once

#include <string>
#include <vector>

#include "MqttClient.h"

// Home Assistant's MQTT discovery for one reader: retained configurations
// under <prefix>/<component>/<node_id>/key/config that make, with no YAML,
//   - a device ("Kestrova COM1"), the same for every start on this host;
//   - an event entity on the reader's event topic, whose event types tell a
//     known key, an unknown one, one whose CRC is wrong and a removal, with
//     the key's w1 ID, name and type as the event's attributes;
//   - a tag scanner whose tag is the key's w1 ID, for a touch with a sound
//     CRC only;
//   - availability from the status topic: "online" available, "lost" and
//     "offline" not.
// The templates read our JSON record as it is (value_json).
struct HaDiscovery {
  std::string prefix = "homeassistant";
  std::string host;     // this machine's name, for stable identifiers
  std::string version;  // the software's, shown on the device

  // The topic Home Assistant says "online" on when it (re)starts.
  std::string statusTopic() const { return prefix + "/status"; }
  // The configurations for the reader `port` ("COM1", "owserver", "w1").
  std::vector<MqttClient::Message> configs(const std::string& port, const std::string& eventTopic,
                                           const std::string& statusTopic) const;
};
