#include "HaDiscovery.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::ordered_json;

// What Home Assistant takes in a node id: letters, digits, _ and -.
std::string IdPart(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(plain ? c : '_');
  }
  return out;
}

constexpr char kEventTemplate[] =
    "{{ {'event_type': 'removal' if value_json.event == 'removal' else"
    " ('bad_crc' if not value_json.crc_ok else"
    " ('known' if value_json.name is not none else 'unknown')),"
    " 'w1': value_json.w1, 'name': value_json.name, 'type': value_json.type} | to_json }}";
constexpr char kTagTemplate[] = "{{ value_json.w1 if value_json.event == 'touch' and value_json.crc_ok else '' }}";
constexpr char kAvailabilityTemplate[] = "{{ 'online' if value == 'online' else 'offline' }}";

}  // namespace

std::vector<MqttClient::Message> HaDiscovery::configs(const std::string& port, const std::string& eventTopic,
                                                      const std::string& readerStatusTopic) const {
  const std::string node = "kestrova_" + IdPart(host) + "_" + IdPart(port);
  const ordered_json device = {{"identifiers", {node}},
                               {"name", "Kestrova " + port},
                               {"manufacturer", "Kestrova"},
                               {"model", "kestrova-read"},
                               {"sw_version", version}};
  const ordered_json event = {
      {"name", "Key"},
      {"unique_id", node + "_key"},
      {"icon", "mdi:key"},
      {"state_topic", eventTopic},
      {"event_types", {"known", "unknown", "bad_crc", "removal"}},
      {"value_template", kEventTemplate},
      {"availability", {{{"topic", readerStatusTopic}, {"value_template", kAvailabilityTemplate}}}},
      {"device", device}};
  const ordered_json tag = {{"topic", eventTopic}, {"value_template", kTagTemplate}, {"device", device}};
  return {{prefix + "/event/" + node + "/key/config", event.dump(), true},
          {prefix + "/tag/" + node + "/key/config", tag.dump(), true}};
}
