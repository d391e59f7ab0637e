// The Home Assistant part against a publisher in memory that records what
// it is handed and on which thread, and can hold the builder there.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "FakeMqtt.h"
#include "HomeAssistant.h"
#include "MqttPublisher.h"
#include "HomeAssistantPart.h"
#include "MqttSink.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class FakeStanding : public MqttStanding {
 public:
  struct Leading {
    std::vector<MqttClient::Message> leading;
    std::vector<MqttClient::Message> once;
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;
  };

  void setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once) override {
    std::unique_lock<std::mutex> lock(mutex);
    leadings.push_back({std::move(leading), std::move(once), std::this_thread::get_id(),
                        std::chrono::steady_clock::now()});
    changed.notify_all();
    changed.wait_for(lock, 30s, [this] { return !holding; });
  }
  void repeatLeading() override {
    const std::lock_guard<std::mutex> lock(mutex);
    repeats.push_back(std::chrono::steady_clock::now());
    changed.notify_all();
  }
  void setRetained(std::string topic, std::string payload) override {
    const std::lock_guard<std::mutex> lock(mutex);
    retained[std::move(topic)] = std::move(payload);
  }
  void subscribe(std::string topic, Handler handler) override {
    const std::lock_guard<std::mutex> lock(mutex);
    subscriptions.emplace_back(std::move(topic), std::move(handler));
  }

  // A message on a subscribed topic, as the publisher's thread hands it.
  void hear(const std::string& topic, const std::string& payload) {
    std::vector<Handler> handlers;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      for (const auto& [subscribed, handler] : subscriptions) {
        if (subscribed == topic) handlers.push_back(handler);
      }
    }
    for (const Handler& handler : handlers) handler({topic, payload, false});
  }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex);
    holding = false;
    changed.notify_all();
  }
  template <typename Done>
  bool waitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, done);
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;  // the builder waits in setLeading() until released
  std::vector<Leading> leadings;
  std::vector<std::chrono::steady_clock::time_point> repeats;
  std::map<std::string, std::string> retained;
  std::vector<std::pair<std::string, Handler>> subscriptions;
};

std::string W1(unsigned serial) {
  char name[32];
  std::snprintf(name, sizeof name, "01-%012x", serial);
  return name;
}

// A book of the keys numbered, each a reading of its own.
HomeAssistant::Book BookOf(const std::vector<unsigned>& serials) {
  std::string text;
  for (const unsigned serial : serials) text += W1(serial) + " Key " + std::to_string(serial) + "\n";
  auto book = std::make_shared<KeyBook>();
  std::istringstream in(text);
  std::string error;
  EXPECT_TRUE(book->read(in, "keys", &error)) << error;
  return book;
}

HaDiscovery Discovery(bool bus) {
  HaDiscovery::Settings settings;
  settings.node = "hall";
  settings.reader = bus ? "w1" : "tty";
  settings.bus = bus;
  return HaDiscovery(settings, ReaderTopics{"kestrova/hall/" + settings.reader});
}

json Components(const MqttClient::Message& config) {
  return json::parse(config.payload)["cmps"];
}

// The reading thread hands books and goes on while the builder is busy;
// the builder takes the latest of a burst, and builds it once, on a thread
// of its own. A key that went is withdrawn in a config of its own, and the
// config that stands follows it no sooner than the spacing.
TEST(HomeAssistant, BooksAreBuiltOffTheReadingThreadAndTheLatestOfABurstWins) {
  FakeStanding broker;
  broker.holding = true;
  HomeAssistant ha({Discovery(false), "homeassistant/status", "", {}}, broker);
  ha.bookChanged(BookOf({1, 2}));
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 1; }));
  // The builder is held in the publisher: these return all the same.
  for (unsigned last = 3; last <= 50; ++last) ha.bookChanged(BookOf({1, last}));
  broker.release();
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 3; }));
  ha.stop();
  const std::lock_guard<std::mutex> lock(broker.mutex);
  ASSERT_EQ(broker.leadings.size(), 3u) << "one build for the burst";
  for (const auto& built : broker.leadings) {
    EXPECT_NE(built.thread, std::this_thread::get_id());
    EXPECT_TRUE(built.once.empty());
  }
  for (std::size_t i = 1; i < broker.leadings.size(); ++i) {
    EXPECT_GE(broker.leadings[i].at - broker.leadings[i - 1].at, HomeAssistant::kSpacing) << i;
  }
  // Key 2 went: withdrawn once, ahead of the config that stands.
  const json withdrawing = Components(broker.leadings[1].leading.at(0));
  EXPECT_EQ(withdrawing["touch_" + W1(2)], json({{"p", "device_automation"}}));
  const json last = Components(broker.leadings[2].leading.at(0));
  EXPECT_EQ(last.count("touch_" + W1(50)), 1u);
  EXPECT_EQ(last.count("touch_" + W1(3)), 0u);
  EXPECT_EQ(last.count("touch_" + W1(2)), 0u);
  ASSERT_EQ(broker.subscriptions.size(), 2u);
  EXPECT_EQ(broker.subscriptions[0].first, "homeassistant/status");
  EXPECT_EQ(broker.subscriptions[1].first, "homeassistant/device/kestrova_hall_tty/config");
}

// Two edits of the book 20 ms apart give one config, which holds both.
TEST(HomeAssistant, QuickEditsGiveOneConfigThatHoldsThemAll) {
  FakeStanding broker;
  HomeAssistant ha({Discovery(false), "homeassistant/status", "", {}}, broker);
  ha.bookChanged(BookOf({1}));
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 1; }));
  ha.bookChanged(BookOf({1, 2}));
  std::this_thread::sleep_for(20ms);  // the edits' pace, not a wait for the builder
  ha.bookChanged(BookOf({1, 2, 3}));
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 2; }));
  ha.stop();
  const std::lock_guard<std::mutex> lock(broker.mutex);
  ASSERT_EQ(broker.leadings.size(), 2u);
  const json last = Components(broker.leadings[1].leading.at(0));
  EXPECT_EQ(last.count("touch_" + W1(2)) + last.count("touch_" + W1(3)), 2u);
}

// What the broker holds for this device, heard at a connection after the
// first config went (the broker was away at the start): a key it names
// that the book lost is withdrawn, spaced from the config the connection
// sent, and the config that stands follows. The configs this run sent,
// heard back, withdraw nothing; the ids of earlier releases are cleared
// with the first config.
TEST(HomeAssistant, AKeyTheBrokerHoldsAndTheBookLostIsWithdrawnAtAnyConnection) {
  HaDiscovery earlier = Discovery(false);
  const std::string left = earlier.config(earlier.keysFor(*BookOf({1, 2}))).payload;
  FakeStanding broker;
  HomeAssistant ha({Discovery(false), "homeassistant/status", "", {"kestrova_hall_old_tty"}}, broker);
  const std::string topic = "homeassistant/device/kestrova_hall_tty/config";
  ha.bookChanged(BookOf({1}));
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 1; }));
  const std::string first = broker.leadings[0].leading.at(0).payload;
  broker.hear(topic, first);  // its own, back
  broker.hear(topic, left);   // the earlier run's, at a connection
  const auto heardAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 3; }));
  broker.hear(topic, broker.leadings[1].leading.at(0).payload);
  broker.hear(topic, broker.leadings[2].leading.at(0).payload);
  ha.stop();
  const std::lock_guard<std::mutex> lock(broker.mutex);
  ASSERT_EQ(broker.leadings.size(), 3u);
  ASSERT_EQ(broker.leadings[0].once.size(), 1u);
  EXPECT_EQ(broker.leadings[0].once[0].topic, "homeassistant/device/kestrova_hall_old_tty/config");
  EXPECT_EQ(broker.leadings[0].once[0].payload, "");
  EXPECT_TRUE(broker.leadings[0].once[0].retain);
  EXPECT_EQ(Components(broker.leadings[0].leading.at(0)).count("touch_" + W1(2)), 0u);
  EXPECT_GE(broker.leadings[1].at - heardAt, HomeAssistant::kSpacing - 50ms);
  EXPECT_EQ(Components(broker.leadings[1].leading.at(0))["touch_" + W1(2)], json({{"p", "device_automation"}}));
  EXPECT_TRUE(broker.leadings[1].once.empty());
  EXPECT_EQ(Components(broker.leadings[2].leading.at(0)).count("touch_" + W1(2)), 0u);
}

// Another client floods the device's config topic: its own texts, and
// configs that name this device and ever new keys. The stop comes within
// two spacings while the flood goes on, and no config the reader sends
// withdraws more than the bound of keys heard of, however many it heard.
TEST(HomeAssistant, AFloodOnTheConfigTopicDelaysNoStopAndGrowsNoConfig) {
  FakeStanding broker;
  HomeAssistant ha({Discovery(false), "homeassistant/status", "", {}}, broker);
  const std::string topic = "homeassistant/device/kestrova_hall_tty/config";
  ha.bookChanged(BookOf({1}));
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 1; }));
  std::atomic<bool> flooding{true};
  std::atomic<unsigned> heard{0};
  std::thread flood([&] {
    HaDiscovery forger = Discovery(false);
    for (unsigned round = 0; flooding; ++round) {
      std::map<std::string, std::string> keys;
      for (unsigned i = 0; i < 250; ++i) keys[W1(1000 + round * 250 + i)] = "Forged";
      broker.hear(topic, forger.config(keys).payload);
      broker.hear(topic, "not JSON " + std::to_string(round));
      heard += 2;
    }
  });
  while (heard < 200) std::this_thread::yield();  // the flood is under way
  ha.bookChanged(BookOf({2}));
  const auto stopping = std::chrono::steady_clock::now();
  ha.stop();
  const auto took = std::chrono::steady_clock::now() - stopping;
  flooding = false;
  flood.join();
  EXPECT_LT(took, 5s) << "the flood held the stop";  // two spacings, as it is built
  const std::lock_guard<std::mutex> lock(broker.mutex);
  ASSERT_GE(broker.leadings.size(), 2u) << "the book handed before the stop is built";
  for (const auto& sent : broker.leadings) {
    const json components = Components(sent.leading.at(0));
    EXPECT_LE(components.size(), 3 + 1 + HaDiscovery::kMaxKeys + HaDiscovery::kMaxEarlier);
    EXPECT_LT(sent.leading.at(0).payload.size(), 64u * 1024);
  }
  EXPECT_EQ(Components(broker.leadings.back().leading.at(0)).count("touch_" + W1(2)), 1u);
}

// Home Assistant's "online" asks for the config again; a flood of them
// gives one at once and then one a second at most, and the last ask is
// answered.
TEST(HomeAssistant, OnlineAsksForTheConfigAgainOnceASecondAtMost) {
  FakeStanding broker;
  HomeAssistant ha({Discovery(false), "ha/birth", "", {}}, broker);
  ha.bookChanged(nullptr);
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 1; }));
  broker.hear("ha/birth", "offline");  // no ask
  const auto start = std::chrono::steady_clock::now();
  auto end = start;
  while ((end = std::chrono::steady_clock::now()) - start < 1500ms) {
    broker.hear("ha/birth", "online");
    std::this_thread::sleep_for(5ms);  // the flood's pace, not a wait for the builder
  }
  ASSERT_TRUE(broker.waitFor([&] { return !broker.repeats.empty() && broker.repeats.back() >= end; }));
  const auto asked = std::chrono::steady_clock::now() - start;
  ha.stop();
  const std::lock_guard<std::mutex> lock(broker.mutex);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(asked).count();
  EXPECT_LE(broker.repeats.size(), static_cast<std::size_t>(seconds + 1));
  // A second apart, but for the moment between the builder's clock and
  // the call.
  for (std::size_t i = 1; i < broker.repeats.size(); ++i) {
    EXPECT_GE(broker.repeats[i] - broker.repeats[i - 1], HomeAssistant::kAnnounceEvery - 50ms) << i;
  }
  EXPECT_EQ(broker.leadings.size(), 1u);
}

// On a bus: what an earlier run announced and the book lost is withdrawn
// at the first config; no presence goes before the bus's first complete
// listing, then each announced key's presence once, on when the key rests
// on the bus, and it follows the bus; a key not announced gets none; a new
// reading of the same keys builds nothing.
TEST(HomeAssistant, OnABusTheAnnouncedKeysPresenceFollowsTheBus) {
  HaDiscovery earlier = Discovery(true);
  const std::string left = earlier.config(earlier.keysFor(*BookOf({1, 2, 3}))).payload;
  FakeStanding broker;
  HomeAssistant ha({Discovery(true), "homeassistant/status", left, {}}, broker);
  const auto presence = [&broker](unsigned serial) {
    const std::lock_guard<std::mutex> lock(broker.mutex);
    const auto it = broker.retained.find("kestrova/hall/w1/presence/" + W1(serial));
    return it == broker.retained.end() ? std::string("none") : it->second;
  };
  ha.bookChanged(BookOf({1, 2}));
  ASSERT_TRUE(broker.waitFor([&] { return broker.leadings.size() == 1; }));
  EXPECT_EQ(presence(1), "none") << "the bus is not listed yet";
  EXPECT_EQ(presence(2), "none");
  ha.busListed({W1(1)});
  EXPECT_EQ(presence(1), "ON");
  EXPECT_EQ(presence(2), "OFF");
  ha.keyOnBus(W1(2), true);
  ha.keyOnBus(W1(9), true);
  EXPECT_EQ(presence(2), "ON");
  EXPECT_EQ(presence(9), "none");
  ha.keyOnBus(W1(1), false);
  EXPECT_EQ(presence(1), "OFF");
  ha.bookChanged(BookOf({1, 2}));
  ha.bookChanged(BookOf({9}));
  // Until the config that stands names key 9 and withdraws nothing.
  const auto standsFor9 = [&broker] {
    if (broker.leadings.size() < 2) return false;
    const json last = Components(broker.leadings.back().leading.at(0));
    return last.count("touch_" + W1(9)) == 1 && last.count("presence_" + W1(2)) == 0;
  };
  ASSERT_TRUE(broker.waitFor(standsFor9));
  EXPECT_EQ(presence(9), "ON") << "on the bus before it was announced";
  ha.stop();
  const std::lock_guard<std::mutex> lock(broker.mutex);
  const auto& sent = broker.leadings;
  // Key 3: withdrawn by the first config, never named again.
  EXPECT_EQ(Components(sent[0].leading.at(0))["touch_" + W1(3)], json({{"p", "device_automation"}}));
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(Components(sent[i].leading.at(0)).count("touch_" + W1(3)), 0u);
  // Key 2: withdrawn by the config before the last.
  EXPECT_EQ(Components(sent[sent.size() - 2].leading.at(0))["presence_" + W1(2)], json({{"p", "binary_sensor"}}));
}

// Over the real publisher, its threads and the builder's together: the
// config and the presence reach the broker, and Home Assistant's "online"
// there brings the config again.
TEST(HomeAssistant, OverThePublisherOnlineOnTheBrokerBringsTheConfigAgain) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/hall/w1/status");
  HomeAssistant ha({Discovery(true), "ha/birth", "", {}}, publisher);
  ha.bookChanged(BookOf({1}));
  ha.busListed({W1(1)});
  publisher.setStatus("online");
  const auto count = [&broker](const std::string& topic, const std::string& payload = "") {
    return std::count_if(broker->received.begin(), broker->received.end(), [&](const MqttClient::Message& m) {
      return m.topic == topic && (payload.empty() || m.payload == payload);
    });
  };
  const std::string config = "homeassistant/device/kestrova_hall_w1/config";
  ASSERT_TRUE(broker->waitFor([&] {
    return count(config) == 1 && count("kestrova/hall/w1/presence/" + W1(1), "ON") == 1 &&
           !broker->subscriptions.empty();
  }));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    EXPECT_EQ(broker->subscriptions,
              (std::vector<std::string>{"ha/birth", "homeassistant/device/kestrova_hall_w1/config"}));
    broker->inbox.push_back({"ha/birth", "online", false});
  }
  ASSERT_TRUE(broker->waitFor([&] { return count(config) == 2; }));
  ha.stop();
  publisher.close("offline", 1s);
}

// The sink hands Home Assistant the keys resting on the bus at the start:
// each announced key's presence stands from that listing, ON for the key
// that rests there, OFF for the one that does not.
TEST(HomeAssistant, TheSinkHandsOnTheKeysRestingOnTheBus) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  const HomeAssistant::Book book = BookOf({1, 2});
  MqttSink sink([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                ReaderTopics{"kestrova/hall/w1"},
                {HomeAssistantPart::Make(HomeAssistant::Setup{Discovery(true), "ha/birth", "", {}})},
                [book] { return book; });
  sink.sourceChanged(SourceState::Online);
  sink.resting({*KeyFromW1Name(W1(1))});
  const auto presence = [&broker](unsigned serial) {
    const std::string topic = "kestrova/hall/w1/presence/" + W1(serial);
    std::string last = "none";
    for (const auto& m : broker->received) {
      if (m.topic == topic) last = m.payload;
    }
    return last;
  };
  EXPECT_TRUE(broker->waitFor([&] { return presence(1) == "ON" && presence(2) == "OFF"; }))
      << "no presence from the bus's listing";
  sink.sourceChanged(SourceState::Offline);
  EXPECT_EQ(sink.finish(1s).lost, 0u);
}

}  // namespace
