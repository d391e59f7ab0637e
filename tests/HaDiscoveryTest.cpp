// Home Assistant's device config: ids that never collide, triggers that
// never share a subtype, and a big book announced in part, once.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "EarlierConfig.h"
#include "HaDiscovery.h"

namespace {

using nlohmann::json;

// Every name of 1 to 4 characters of a, _ and -: the characters that
// matter to a seam, in every place.
std::vector<std::string> SeamNames() {
  std::vector<std::string> names{""};
  std::vector<std::string> all;
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : names) {
      for (const char c : {'a', '_', '-'}) longer.push_back(name + c);
    }
    names = longer;
    all.insert(all.end(), names.begin(), names.end());
  }
  return all;
}

TEST(HaDiscovery, NoTwoPairsOfNodeAndReaderGiveOneId) {
  const std::vector<std::string> names = SeamNames();
  const std::regex allowed("[a-zA-Z0-9_-]+");  // a discovery topic's object id
  std::set<std::string> ids;
  for (const std::string& node : names) {
    for (const std::string& reader : names) {
      const std::string id = HaDiscovery::DeviceId(node, reader);
      EXPECT_TRUE(std::regex_match(id, allowed)) << id;
      EXPECT_TRUE(ids.insert(id).second) << node << " + " << reader << " gives " << id << " twice";
    }
  }
  // Names without "_" keep the ids they always had.
  EXPECT_EQ(HaDiscovery::DeviceId("door1", "tty"), "kestrova_door1_tty");
  EXPECT_EQ(HaDiscovery::DeviceId("gate-2", "ttyUSB0"), "kestrova_gate-2_ttyUSB0");
  EXPECT_NE(HaDiscovery::DeviceId("a_b", "c"), HaDiscovery::DeviceId("a", "b_c"));
}

struct LabelCase {
  const char* what;
  std::map<std::string, std::string> keys;
  std::map<std::string, std::string> labels;  // empty: only that no two are alike
};

TEST(HaDiscovery, NoTwoTriggersShareASubtype) {
  const std::string a = "01-0000016b8e22", b = "0c-000000a1b2c3", c = "10-0008019e3b5a";
  const std::vector<LabelCase> cases = {
      {"names of their own", {{a, "Door"}, {b, "Gate"}}, {{a, "Door"}, {b, "Gate"}}},
      {"one name twice", {{a, "Door"}, {b, "Door"}, {c, "Gate"}},
       {{a, "Door (" + a + ")"}, {b, "Door (" + b + ")"}, {c, "Gate"}}},
      {"a name that reads like another's label", {{a, "Door"}, {b, "Door"}, {c, "Door (" + a + ")"}}, {}},
      {"and again", {{a, "Door (" + b + ")"}, {b, "Door"}, {c, "Door (" + b + ") (" + a + ")"}}, {}},
  };
  for (const LabelCase& one : cases) {
    const auto labels = TriggerLabels(one.keys);
    if (!one.labels.empty()) {
      EXPECT_EQ(labels, one.labels) << one.what;
    }
    std::set<std::string> seen;
    for (const auto& entry : labels) EXPECT_TRUE(seen.insert(entry.second).second) << one.what << ": " << entry.second;
    EXPECT_EQ(labels.size(), one.keys.size()) << one.what;
  }
}

KeyBook BookOf(const std::string& text) {
  KeyBook book;
  std::istringstream in(text);
  std::string error;
  EXPECT_TRUE(book.read(in, "keys", &error)) << error;
  return book;
}

std::string W1(unsigned serial) {
  char name[32];
  std::snprintf(name, sizeof name, "01-%012x", serial);
  return name;
}

// A book of a megabyte (44,129 keys, the lowest ids last): the first
// kMaxKeys lines get a trigger and a presence sensor, the rest is said
// once, and the config stays small. A key that leaves is withdrawn by its
// platform alone.
TEST(HaDiscovery, ABigBookIsAnnouncedInPartAndSaidOnce) {
  constexpr unsigned kKeys = 44129;
  std::string text;
  for (unsigned i = kKeys; i > 0; --i) text += W1(i) + " Employee number " + std::to_string(i) + "\n";
  const KeyBook book = BookOf(text);
  HaDiscovery::Settings settings;
  settings.node = "hall";
  settings.reader = "owserver";
  settings.bus = true;
  HaDiscovery ha(settings, ReaderTopics{"kestrova/hall/owserver"});

  testing::internal::CaptureStderr();
  const auto& keys = ha.keysFor(book);
  ha.keysFor(book);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(keys.size(), HaDiscovery::kMaxKeys);
  EXPECT_EQ(keys.count(W1(kKeys)), 1u);
  EXPECT_EQ(keys.count(W1(kKeys - HaDiscovery::kMaxKeys + 1)), 1u);
  EXPECT_EQ(keys.count(W1(1)), 0u);
  EXPECT_EQ(said,
            "the key book names 44129 keys: Home Assistant gets a trigger and a presence sensor for the first 200 of "
            "them; every key's touch reaches its event entity and tag\n");

  const MqttClient::Message first = ha.config(keys);
  EXPECT_EQ(first.topic, "homeassistant/device/kestrova_hall_owserver/config");
  EXPECT_LT(first.payload.size(), 256u * 1024);
  const json config = json::parse(first.payload);
  EXPECT_EQ(config["cmps"].size(), 3 + 2 * HaDiscovery::kMaxKeys);
  EXPECT_EQ(config["cmps"]["touch_" + W1(kKeys)]["subtype"], W1(kKeys)) << "a trigger is known by its key";
  EXPECT_EQ(config["cmps"]["presence_" + W1(kKeys)]["name"], "Employee number 44129 present");

  // The first key leaves the book.
  const KeyBook smaller = BookOf(text.substr(text.find('\n') + 1));
  const json second = json::parse(ha.config(ha.keysFor(smaller)).payload);
  EXPECT_EQ(second["cmps"]["touch_" + W1(kKeys)], json({{"p", "device_automation"}}));
  EXPECT_EQ(second["cmps"]["presence_" + W1(kKeys)], json({{"p", "binary_sensor"}}));
  EXPECT_EQ(second["cmps"]["touch_" + W1(kKeys - HaDiscovery::kMaxKeys)]["type"], "touched");
  const json third = json::parse(ha.config(ha.keysFor(smaller)).payload);
  EXPECT_EQ(third["cmps"].count("touch_" + W1(kKeys)), 0u) << "withdrawn once, then left out";
}

// An earlier run's config, as it stands on the broker: the keys it
// announced that the book no longer names are withdrawn by the first
// config, once. What it withdrew itself, and what is no config of ours,
// withdraws nothing.
TEST(HaDiscovery, KeysAnEarlierRunAnnouncedAndTheBookLostAreWithdrawnOnce) {
  HaDiscovery::Settings settings;
  settings.node = "hall";
  settings.reader = "tty";
  const ReaderTopics topics{"kestrova/hall/tty"};
  HaDiscovery earlier(settings, topics);
  const KeyBook both = BookOf(W1(1) + " One\n" + W1(2) + " Two\n");
  const std::string left = earlier.config(earlier.keysFor(both)).payload;

  HaDiscovery now(settings, topics);
  now.announcedBefore(left);
  const KeyBook one = BookOf(W1(1) + " One\n");
  const auto& keys = now.keysFor(one);
  ASSERT_TRUE(now.withdraws(keys));
  const json first = json::parse(now.config(keys).payload);
  EXPECT_EQ(first["cmps"]["touch_" + W1(2)], json({{"p", "device_automation"}}));
  EXPECT_EQ(first["cmps"]["touch_" + W1(1)]["subtype"], W1(1));
  EXPECT_FALSE(now.withdraws(keys));
  EXPECT_EQ(json::parse(now.config(keys).payload)["cmps"].count("touch_" + W1(2)), 0u);

  // A config that only withdrew, payloads that are no config of ours, and
  // a component named by no w1 ID.
  const std::string withdrawing = json::parse(first.dump()).dump();
  for (const std::string& payload :
       {std::string(), std::string("{"), std::string("[]"), std::string("{\"cmps\":[]}"), std::string("\xff\xfe"),
        std::string("{\"cmps\":{\"touch_\":{\"p\":1,\"x\":2},\"touch_a\":3}}"), std::string(100000, '['),
        std::string("{\"cmps\":{\"touch_") + W1(2) + "\":{\"p\":\"device_automation\"}}}",
        std::string("{\"cmps\":{\"touch_front-door\":{\"p\":\"device_automation\",\"x\":2}}}")}) {
    HaDiscovery fresh(settings, topics);
    fresh.announcedBefore(payload);
    EXPECT_FALSE(fresh.withdraws(fresh.keysFor(one))) << payload.substr(0, 60);
  }
  HaDiscovery afterWithdrawal(settings, topics);
  afterWithdrawal.announcedBefore(withdrawing);  // names W1(2) by platform alone
  EXPECT_FALSE(afterWithdrawal.withdraws(afterWithdrawal.keysFor(one)));
}

// The earlier config is anyone's text: read in one pass, with its bounds
// (nesting, components, the caller's stop) said, and what it announced found
// among other members, in any order.
TEST(EarlierConfig, ReadsTriggersWithinItsBounds) {
  const auto components = [](std::size_t n) {
    std::string text = "{\"cmps\":{";
    for (std::size_t i = 0; i < n; ++i) text += (i ? ",\"touch_" : "\"touch_") + std::to_string(i) + "\":{\"p\":1,\"a\":2}";
    return text + "}}";
  };
  const auto nested = [](std::size_t depth) {
    return "{\"cmps\":{\"touch_x\":{\"p\":1,\"a\":" + std::string(depth - 3, '[') + std::string(depth - 3, ']') + "}}}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool read;
    std::size_t found;
    const char* why;
  };
  const Case cases[] = {
      {"members before and after", R"({"o":{"a":[1,{"b":2}]},"cmps":{"x":{"p":1,"q":2},"touch_a":{"p":1,"q":[]},"touch_b":{"p":1}},"z":null})",
       true, 1, ""},
      {"cmps twice", R"({"cmps":{"touch_a":{"p":1,"q":2}},"cmps":{"touch_b":{"p":1,"q":2}}})", true, 2, ""},
      {"at the cap", components(EarlierConfigLimits::kMaxComponents), true, EarlierConfigLimits::kMaxComponents, ""},
      {"past the cap", components(EarlierConfigLimits::kMaxComponents + 1), false, 0, "more than 10000 components"},
      {"as deep as allowed", nested(EarlierConfigLimits::kMaxDepth), true, 1, ""},
      {"too deep", nested(EarlierConfigLimits::kMaxDepth + 1), false, 0, "nested deeper than 16 levels"},
      {"megabytes of [", std::string(8u << 20, '['), false, 0, "no JSON object"},
      {"an object deep down", "{" + std::string(1000, '[') , false, 0, "no JSON (at byte 2)"},
      {"a string", R"("cmps")", false, 0, "no JSON object"},
      {"cut short", R"({"cmps":{"touch_a":{"p":1,"q":2})", false, 0, "no JSON (at byte 33)"},
  };
  for (const Case& c : cases) {
    std::set<std::string> found;
    std::string why;
    EXPECT_EQ(ReadEarlierComponents(c.text, "touch_", std::chrono::seconds(30), {}, &found, &why), c.read) << c.name;
    EXPECT_EQ(found.size(), c.found) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  // A stop ends the reading of a big one: asked as it goes, not at its end.
  int asked = 0;
  std::set<std::string> found;
  std::string why;
  EXPECT_FALSE(ReadEarlierComponents(components(5000), "touch_", std::chrono::seconds(30),
                                     [&] { return ++asked >= 2; }, &found, &why));
  EXPECT_EQ(why, "given up");
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(found.empty());
}

}  // namespace
