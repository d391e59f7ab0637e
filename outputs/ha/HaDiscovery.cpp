#include "HaDiscovery.h"

#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "EarlierConfig.h"
#include "KeyEvent.h"

namespace {

using nlohmann::ordered_json;

// A late event (delivered later than --fresh after it happened: "late" is
// in its payload only then) is an event type of its own, so that nothing
// takes it for a touch now.
constexpr char kEventTemplate[] =
    "{{ {'event_type': 'late' if value_json.get('late') else"
    " ('removal' if value_json.event == 'removal' else"
    " ('bad_crc' if not value_json.crc_ok else"
    " ('known' if value_json.name is not none else 'unknown'))),"
    " 'w1': value_json.w1, 'name': value_json.name, 'type': value_json.type, 'event': value_json.event} | to_json }}";
// A fresh sound touch's w1 ID, else nothing: every key's trigger.
constexpr char kTouchTemplate[] =
    "{{ value_json.w1 if value_json.event == 'touch' and value_json.crc_ok and not value_json.get('late') else '' }}";
// The tag: the same, for keys in the book only (they have a name), for
// every key, or for none.
constexpr char kBookTagTemplate[] =
    "{{ value_json.w1 if value_json.event == 'touch' and value_json.crc_ok and not value_json.get('late')"
    " and value_json.name is not none else '' }}";
constexpr char kNoTagTemplate[] = "{{ '' }}";

const char* TagTemplate(TagScan tags) {
  switch (tags) {
    case TagScan::All:
      return kTouchTemplate;
    case TagScan::None:
      return kNoTagTemplate;
    case TagScan::Book:
      break;
  }
  return kBookTagTemplate;
}
constexpr char kAvailabilityTemplate[] = "{{ 'online' if value == 'online' else 'offline' }}";

std::string TriggerId(const std::string& w1) {
  return "touch_" + w1;
}

std::string PresenceId(const std::string& w1) {
  return "presence_" + w1;
}

std::string Dump(const ordered_json& json) {
  return json.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A name's "_" becomes "_u": the result holds no "__" and never ends in "_".
std::string Escaped(const std::string& name) {
  std::string out;
  for (const char c : name) {
    out.push_back(c);
    if (c == '_') out.push_back('u');
  }
  return out;
}

// The "cmps" object, one component after another: nlohmann's ordered
// object looks each new key up among all before it, which made a big
// book's config quadratic.
class Components {
 public:
  void add(const std::string& id, const ordered_json& component) {
    text_ += text_.empty() ? "{" : ",";
    text_ += Dump(id) + ":" + Dump(component);
  }
  std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

}  // namespace

// A pair whose names hold no "_" is joined by one "_", as always: such an
// id holds exactly two "_" and no "__". Any other pair is escaped and
// joined by "__": the first "__" after "kestrova_" is the seam, since an
// escaped name holds none and never ends in "_", and every such id holds a
// "__", so it meets no plain one. (A single "_" joining names that may hold
// "_" made a_b + c and a + b_c one device.)
std::string HaDiscovery::DeviceId(const std::string& node, const std::string& reader) {
  if (node.find('_') == std::string::npos && reader.find('_') == std::string::npos) {
    return "kestrova_" + node + "_" + reader;
  }
  return "kestrova_" + Escaped(node) + "__" + Escaped(reader);
}

std::map<std::string, std::string> TriggerLabels(const std::map<std::string, std::string>& keys) {
  std::map<std::string, std::size_t> uses;
  for (const auto& entry : keys) ++uses[entry.second];
  const auto apart = [](const std::string& w1, const std::string& name) { return name + " (" + w1 + ")"; };
  std::map<std::string, std::string> labels;
  for (const auto& [w1, name] : keys) labels[w1] = uses[name] > 1 ? apart(w1, name) : name;
  // Labels told apart differ from each other (their w1 IDs do); a name
  // that reads like one of them ("Door (01-...)") is told apart too, until
  // no two are alike. Each round tells apart at least one more key.
  for (bool clash = true; clash;) {
    clash = false;
    std::map<std::string, std::vector<std::string>> holders;
    for (const auto& [w1, label] : labels) holders[label].push_back(w1);
    for (const auto& [label, w1s] : holders) {
      if (w1s.size() < 2) continue;
      for (const std::string& w1 : w1s) {
        if (labels[w1] != keys.at(w1)) continue;
        labels[w1] = apart(w1, keys.at(w1));
        clash = true;
      }
    }
  }
  return labels;
}

HaDiscovery::HaDiscovery(Settings settings, ReaderTopics topics)
    : settings_(std::move(settings)), topics_(std::move(topics)), id_(DeviceId(settings_.node, settings_.reader)) {}

const std::map<std::string, std::string>& HaDiscovery::keysFor(const KeyBook& book) {
  if (book.version() == bookVersion_ && bookVersion_ != 0) return keys_;
  bookVersion_ = book.version();
  keys_.clear();
  const auto& names = book.names();
  for (const std::string& w1 : book.order()) {
    if (keys_.size() == kMaxKeys) break;
    keys_.emplace(w1, names.at(w1));
  }
  if (book.size() > kMaxKeys && !saidBig_) {
    saidBig_ = true;
    Diagnostics::Info("the key book names " + std::to_string(book.size()) + " keys: Home Assistant gets a trigger" +
                      (settings_.bus ? " and a presence sensor" : "") + " for the first " +
                      std::to_string(kMaxKeys) + " of them; every key's touch reaches its event entity and tag");
  }
  return keys_;
}

MqttClient::Message HaDiscovery::config(const std::map<std::string, std::string>& keys) {
  const ordered_json available = {{{"topic", topics_.status()}, {"value_template", kAvailabilityTemplate}}};
  Components components;
  components.add("key", {{"p", "event"},
                         {"name", "Key"},
                         {"unique_id", id_ + "_key"},
                         {"icon", "mdi:key"},
                         {"state_topic", topics_.event()},
                         {"event_types", {"known", "unknown", "bad_crc", "removal", "late"}},
                         {"value_template", kEventTemplate},
                         {"availability", available},
                         {"qos", 1}});
  components.add("tag", {{"p", "tag"}, {"topic", topics_.event()}, {"value_template", TagTemplate(settings_.tags)}, {"qos", 1}});
  components.add("state", {{"p", "sensor"},
                           {"name", "State"},
                           {"unique_id", id_ + "_state"},
                           {"state_topic", topics_.status()},
                           {"device_class", "enum"},
                           {"options", {"online", "lost", "offline"}},
                           {"entity_category", "diagnostic"},
                           {"qos", 1}});
  for (const auto& [w1, label] : TriggerLabels(keys)) {
    // Home Assistant knows a trigger, and an automation made from it, by
    // device, type and subtype: the subtype is the key's w1 ID, which a
    // rename, a swap or a chain of renames in one edit never changes, and
    // no two keys share. The name shows on the presence sensor and in the
    // event entity's attributes.
    components.add(TriggerId(w1), {{"p", "device_automation"},
                                   {"automation_type", "trigger"},
                                   {"topic", topics_.event()},
                                   {"type", "touched"},
                                   {"subtype", w1},
                                   {"payload", w1},
                                   {"value_template", kTouchTemplate},
                                   {"qos", 1}});
    if (settings_.bus) {
      components.add(PresenceId(w1), {{"p", "binary_sensor"},
                                      {"name", label + " present"},
                                      {"unique_id", id_ + "_" + PresenceId(w1)},
                                      {"state_topic", topics_.presence(w1)},
                                      {"device_class", "presence"},
                                      {"payload_on", "ON"},
                                      {"payload_off", "OFF"},
                                      {"availability", available},
                                      {"qos", 1}});
    }
  }
  // A component gone from the book is withdrawn by its platform alone.
  for (const std::string& w1 : announcedKeys_) {
    if (keys.count(w1) != 0) continue;
    components.add(TriggerId(w1), {{"p", "device_automation"}});
    if (settings_.bus) components.add(PresenceId(w1), {{"p", "binary_sensor"}});
  }
  announcedKeys_.clear();
  for (const auto& entry : keys) announcedKeys_.insert(entry.first);

  ordered_json origin = {{"name", "kestrova-read"}, {"sw", settings_.version}};
  if (!settings_.supportUrl.empty()) origin["url"] = settings_.supportUrl;
  const ordered_json device = {{"ids", {id_}},
                               {"name", "Kestrova " + settings_.node + " " + settings_.reader},
                               {"mf", "Kestrova"},
                               {"mdl", settings_.bus ? "kestrova-read, 1-Wire bus" : "kestrova-read, serial key reader"},
                               {"sw", settings_.version}};
  return {settings_.prefix + "/device/" + id_ + "/config",
          "{\"dev\":" + Dump(device) + ",\"o\":" + Dump(origin) + ",\"cmps\":" + components.text() + "}", true};
}

bool HaDiscovery::withdraws(const std::map<std::string, std::string>& keys) const {
  for (const std::string& w1 : announcedKeys_) {
    if (keys.count(w1) == 0) return true;
  }
  return false;
}

void HaDiscovery::announcedBefore(const std::string& retainedConfig, const std::function<bool()>& giveUp) {
  // Anyone who may publish there may have left it: read in one pass, with
  // bounds (EarlierConfig.h); what is given up withdraws nothing.
  std::set<std::string> keys;
  std::string why;
  if (!ReadEarlierComponents(retainedConfig, TriggerId(""), kEarlierBudget, giveUp, &keys, &why)) {
    if (why != "given up" && !retainedConfig.empty()) notRead(why);
    return;
  }
  // Only a key's w1 ID was ever announced, and never more than kMaxKeys
  // at once: the bound is on all that was heard, not on one config.
  std::size_t letGo = 0;
  for (const std::string& w1 : keys) {
    const auto key = KeyFromW1Name(w1);
    if (!key || W1Name(*key) != w1 || announcedKeys_.count(w1) != 0) continue;
    if (announcedKeys_.size() >= kMaxKeys + kMaxEarlier) {
      ++letGo;
      continue;
    }
    announcedKeys_.insert(w1);
  }
  if (letGo > 0) {
    notRead("past " + std::to_string(kMaxEarlier) + " keys heard of beside the book's, " + std::to_string(letGo) +
            " more let go");
  }
}

bool HaDiscovery::namesThisDevice(const std::string& payload) const {
  const std::string start = "{\"dev\":{\"ids\":[\"" + id_ + "\"]";
  return payload.compare(0, start.size(), start) == 0;
}

void HaDiscovery::notRead(const std::string& why) const {
  notRead_->say("the device config standing at " + configTopic() + " is not read (" + why +
                "): keys taken out of the book meanwhile stay in Home Assistant");
}

std::vector<MqttClient::Message> HaDiscovery::removal(const std::vector<std::string>& legacyIds) const {
  std::vector<MqttClient::Message> empty{{settings_.prefix + "/device/" + id_ + "/config", "", true}};
  for (const std::string& legacy : legacyIds) {
    for (const char* component : {"event", "tag"}) {
      empty.push_back({settings_.prefix + "/" + component + "/" + legacy + "/key/config", "", true});
    }
  }
  return empty;
}
