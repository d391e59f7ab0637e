/*
 * Builds the MQTT messages that announce a reader to Home Assistant and withdraw it again; sending
 * them is the caller's part. The components share the reader's event and status topics, apart from
 * presence, which has a topic per key, and templates pick out of each message what a component
 * needs. config() also remembers which keys it announced, so its result depends on the call
 * before, while removal() needs only the ids.
 */
#include "HaDiscovery.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::ordered_json;

// The order of the tests decides: a removal stays a removal whatever its CRC, and a named key with
// a wrong CRC is bad_crc, not known.
constexpr char kEventTemplate[] =
    "{{ {'event_type': 'removal' if value_json.event == 'removal' else"
    " ('bad_crc' if not value_json.crc_ok else"
    " ('known' if value_json.name is not none else 'unknown')),"
    " 'w1': value_json.w1, 'name': value_json.name, 'type': value_json.type} | to_json }}";
// A sound touch's w1 ID, else nothing: the tag and every key's trigger.
constexpr char kTouchTemplate[] = "{{ value_json.w1 if value_json.event == 'touch' and value_json.crc_ok else '' }}";
// Folds three states into two: "lost" counts as offline here, while the state sensor still shows
// it as it is.
constexpr char kAvailabilityTemplate[] = "{{ 'online' if value == 'online' else 'offline' }}";

std::string TriggerId(const std::string& w1) {
  return "touch_" + w1;
}

std::string PresenceId(const std::string& w1) {
  return "presence_" + w1;
}

}  // namespace

// id_ reads settings_, not the parameter, which has been moved from by then; this relies on
// settings_ being declared before id_.
HaDiscovery::HaDiscovery(Settings settings, ReaderTopics topics)
    : settings_(std::move(settings)),
      topics_(std::move(topics)),
      id_("kestrova_" + settings_.node + "_" + settings_.reader) {}

MqttClient::Message HaDiscovery::config(const std::map<std::string, std::string>& keys) {
  const ordered_json available = {{{"topic", topics_.status()}, {"value_template", kAvailabilityTemplate}}};
  ordered_json components;
  components["key"] = {{"p", "event"},
                       {"name", "Key"},
                       {"unique_id", id_ + "_key"},
                       {"icon", "mdi:key"},
                       {"state_topic", topics_.event()},
                       {"event_types", {"known", "unknown", "bad_crc", "removal"}},
                       {"value_template", kEventTemplate},
                       {"availability", available},
                       {"qos", 1}};
  components["tag"] = {{"p", "tag"}, {"topic", topics_.event()}, {"value_template", kTouchTemplate}, {"qos", 1}};
  components["state"] = {{"p", "sensor"},
                         {"name", "State"},
                         {"unique_id", id_ + "_state"},
                         {"state_topic", topics_.status()},
                         {"device_class", "enum"},
                         {"options", {"online", "lost", "offline"}},
                         {"entity_category", "diagnostic"},
                         {"qos", 1}};
  for (const auto& [w1, name] : keys) {
    // All triggers listen on the same topic, and the payload tells them apart: the template
    // renders the touched key's w1, and only the trigger with that payload fires. A removal or a
    // bad CRC renders empty and matches none.
    components[TriggerId(w1)] = {{"p", "device_automation"},
                                 {"automation_type", "trigger"},
                                 {"topic", topics_.event()},
                                 {"type", "touched"},
                                 {"subtype", name},
                                 {"payload", w1},
                                 {"value_template", kTouchTemplate},
                                 {"qos", 1}};
    if (settings_.bus) {
      components[PresenceId(w1)] = {{"p", "binary_sensor"},
                                    {"name", name + " present"},
                                    {"unique_id", id_ + "_" + PresenceId(w1)},
                                    {"state_topic", topics_.presence(w1)},
                                    {"device_class", "presence"},
                                    {"payload_on", "ON"},
                                    {"payload_off", "OFF"},
                                    {"availability", available},
                                    {"qos", 1}};
    }
  }
  // A component gone from the book is withdrawn by its platform alone.
  for (const std::string& w1 : announcedKeys_) {
    // With A and B announced last time and only A in keys now, B's components go out once with
    // nothing but their platform; the next config leaves them out altogether.
    if (keys.count(w1) != 0) continue;
    components[TriggerId(w1)] = {{"p", "device_automation"}};
    if (settings_.bus) components[PresenceId(w1)] = {{"p", "binary_sensor"}};
  }
  // Replaced only after the loop above, which needs the previous set.
  announcedKeys_.clear();
  for (const auto& entry : keys) announcedKeys_.insert(entry.first);

  ordered_json origin = {{"name", "kestrova-read"}, {"sw", settings_.version}};
  if (!settings_.supportUrl.empty()) origin["url"] = settings_.supportUrl;
  const ordered_json device = {{"ids", {id_}},
                               {"name", "Kestrova " + settings_.node + " " + settings_.reader},
                               {"mf", "Kestrova"},
                               {"mdl", settings_.bus ? "kestrova-read, 1-Wire bus" : "kestrova-read, serial key reader"},
                               {"sw", settings_.version}};
  const ordered_json config = {{"dev", device}, {"o", origin}, {"cmps", components}};
  // The replace handler turns invalid UTF-8, as a key's name might hold, into U+FFFD, where dump()
  // would throw by default.
  return {settings_.prefix + "/device/" + id_ + "/config", config.dump(-1, ' ', false, ordered_json::error_handler_t::replace),
          true};
}

// An empty retained payload makes the broker drop the config it kept on that topic. Each legacy id
// adds two messages, so two ids give five in all.
std::vector<MqttClient::Message> HaDiscovery::removal(const std::vector<std::string>& legacyIds) const {
  std::vector<MqttClient::Message> empty{{settings_.prefix + "/device/" + id_ + "/config", "", true}};
  for (const std::string& legacy : legacyIds) {
    for (const char* component : {"event", "tag"}) {
      empty.push_back({settings_.prefix + "/" + component + "/" + legacy + "/key/config", "", true});
    }
  }
  return empty;
}
