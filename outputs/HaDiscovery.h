#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MqttClient.h"
#include "MqttTopic.h"

// Home Assistant's MQTT discovery for one reader of one node: a single
// retained device config, PREFIX/device/kestrova_NODE_READER/config, whose
// components make, with no YAML:
//   - an event entity on the reader's event topic: a known key, an unknown
//     one, one whose CRC is wrong, a removal, with the key's w1 ID, name and
//     type as the event's attributes;
//   - a tag scanner: the key's w1 ID, for a touch with a sound CRC;
//   - a diagnostic sensor with the reader's state (online, lost, offline);
//   - for each key in the book, a device trigger ("Front door touched"),
//     which fires on a sound touch of that key only, and holds no state, so
//     nothing fires again when anything restarts;
//   - on a bus, for each key in the book, a presence binary sensor.
// Everything but the state sensor is available while the state is online.
// Ids come from the node and the reader alone: renaming either is a new
// device. Every subscription is at QoS 1, as the events go out.
class HaDiscovery {
 public:
  struct Settings {
    std::string prefix = "homeassistant";
    std::string node;
    std::string reader;
    std::string version;     // the software's
    std::string supportUrl;  // the origin's support page, where there is one
    bool bus = false;        // owserver or w1: keys come and go
  };

  HaDiscovery(Settings settings, ReaderTopics topics);

  // The device config for the keys named now (w1 -> name). Keys named in
  // the last config and no more are withdrawn in this one.
  MqttClient::Message config(const std::map<std::string, std::string>& keys);
  // The empty retained configs that withdraw all this reader announced,
  // an older version's per-entity configs for `legacyIds` included.
  std::vector<MqttClient::Message> removal(const std::vector<std::string>& legacyIds) const;

  const std::string& id() const { return id_; }

 private:
  Settings settings_;
  ReaderTopics topics_;
  std::string id_;  // kestrova_NODE_READER
  std::set<std::string> announcedKeys_;
};
