// Reading and clearing what stands retained on a broker, over a client whose
// broker lives in it: it keeps retained messages, sends them when a
// subscription is taken, echoes the probe after them, and can refuse a
// subscription, the probe or a clearing, lose messages, stay silent or
// lose the connection.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "MqttRetained.h"

namespace {

using namespace std::chrono_literals;

const std::string kProbe = "r/probe";
const std::string kFilter = "r/presence/+";

class StandingBroker : public MqttClient {
 public:
  std::map<std::string, std::string> standing;  // retained topic -> payload
  std::vector<Message> live;                     // sent, not retained, after the retained ones
  std::vector<Message> late;                     // sent after the probe's echo
  std::set<std::string> refusedSubscriptions;
  bool probeRefused = false;       // an ACL: the probe's acknowledgement refuses it
  bool probeNotHanded = false;     // the probe cannot go on the connection at all
  bool appliesClearings = true;    // false: the clearings are answered but not applied yet
  bool answersClearings = true;
  bool refusesClearings = false;
  int notNow = 0;                  // the next this many clearings cannot go now
  bool trickles = false;           // a message only every 20 ms
  std::size_t keeps = 100;         // messages a subscription brings before the rest are lost
  int loopsLeft = -1;              // loops before the connection is lost; -1: never
  std::vector<std::string> subscriptions;
  std::vector<Message> published;

  bool connect(std::chrono::milliseconds, Waitable, std::string*) override { return true; }
  bool subscribe(const std::string& topic) override {
    subscriptions.push_back(topic);
    if (refusedSubscriptions.count(topic) != 0) return false;
    if (topic == kProbe) return true;
    std::size_t brought = 0;
    for (const auto& [name, payload] : standing) {
      if (Matches(topic, name) && brought++ < keeps) pending_.push_back({name, payload, true});
    }
    for (const Message& message : live) pending_.push_back(message);
    return true;
  }
  Handed publish(const Message& message, int* id, std::string* why) override {
    if (message.topic != kProbe && notNow > 0) {
      --notNow;
      return Handed::NotNow;
    }
    if (message.topic == kProbe && probeNotHanded) {
      *why = "packet too large";
      return Handed::Refused;
    }
    if (message.topic != kProbe && refusesClearings) {
      *why = "not authorized";
      return Handed::Refused;
    }
    *id = ++lastId_;
    published.push_back(message);
    if (message.topic == kProbe) {
      answers_.push_back({*id, !probeRefused, probeRefused ? "not authorized" : ""});
      if (!probeRefused && pending_.size() < keeps) pending_.push_back({kProbe, message.payload, false});
      for (const Message& after : late) pending_.push_back(after);
      return Handed::Sent;
    }
    if (appliesClearings && message.retain && message.payload.empty()) standing.erase(message.topic);
    if (answersClearings) answers_.push_back({*id, true, ""});
    return Handed::Sent;
  }
  bool loop(std::chrono::milliseconds timeout, Waitable wake, std::string* error) override {
    if (loopsLeft == 0) {
      *error = "the broker closed the connection";
      return false;
    }
    if (loopsLeft > 0) --loopsLeft;
    // One message a loop, as they come from the socket; nothing: a wait.
    if (trickles) WaitForAny({wake}, std::min<std::chrono::milliseconds>(timeout, 20ms));
    if (!pending_.empty()) {
      received_.push_back(pending_.front());
      pending_.pop_front();
    } else {
      WaitForAny({wake}, std::min<std::chrono::milliseconds>(timeout, 5ms));
    }
    return true;
  }
  std::vector<Answer> takeAnswers() override {
    std::vector<Answer> answers;
    answers.swap(answers_);
    return answers;
  }
  std::vector<Message> takeReceived() override {
    std::vector<Message> messages;
    messages.swap(received_);
    return messages;
  }
  void disconnect() override {}

 private:
  // "a/+" takes one level under a/, anything else only itself.
  static bool Matches(const std::string& filter, const std::string& topic) {
    if (filter.size() > 1 && filter.compare(filter.size() - 2, 2, "/+") == 0) {
      const std::string prefix = filter.substr(0, filter.size() - 1);
      return topic.compare(0, prefix.size(), prefix) == 0 && topic.find('/', prefix.size()) == std::string::npos;
    }
    return filter == topic;
  }

  int lastId_ = 0;
  std::deque<Message> pending_;
  std::vector<Answer> answers_;
  std::vector<Message> received_;
};

std::vector<std::string> Topics(const std::vector<MqttClient::Message>& messages) {
  std::vector<std::string> topics;
  for (const MqttClient::Message& message : messages) topics.push_back(message.topic + "=" + message.payload);
  return topics;
}

// What a read finds: the retained messages with a payload under the
// filter, none of the live ones, the clearings or those after the probe.
TEST(MqttRetained, ReadFindsWhatStandsUntilTheProbeComesBack) {
  struct Case {
    const char* name;
    bool probeRefused;
    bool probeNotHanded;
  };
  for (const Case& c : {Case{"probe echoed", false, false}, Case{"probe refused by an ACL", true, false},
                        Case{"probe not handed", false, true}}) {
    SCOPED_TRACE(c.name);
    StandingBroker broker;
    broker.standing = {{"r/presence/a", "ON"}, {"r/presence/b", "OFF"}, {"r/presence/c", ""},
                       {"r/presence/a/deeper", "ON"}, {"other/x", "ON"}};
    broker.live = {{"r/presence/d", "ON", false}};
    broker.probeRefused = c.probeRefused;
    broker.probeNotHanded = c.probeNotHanded;
    if (!c.probeRefused && !c.probeNotHanded) broker.late = {{"r/presence/e", "ON", true}};
    std::vector<MqttClient::Message> found{{"stale", "x", true}};
    std::string error;
    ASSERT_TRUE(ReadRetained(broker, kFilter, kProbe, 30s, &found, &error)) << error;
    EXPECT_EQ(Topics(found), (std::vector<std::string>{"r/presence/a=ON", "r/presence/b=OFF"}));
    EXPECT_EQ(broker.subscriptions, (std::vector<std::string>{kProbe, kFilter}));
    EXPECT_TRUE(error.empty());
  }
}

// Without a probe, messages that keep coming keep the read going: each
// new one waits the quiet time again.
TEST(MqttRetained, ReadWithoutAProbeWaitsForQuiet) {
  StandingBroker broker;
  broker.probeRefused = true;
  broker.trickles = true;
  for (int i = 0; i < 40; ++i) broker.standing["r/presence/k" + std::to_string(100 + i)] = "ON";
  std::vector<MqttClient::Message> found;
  std::string error;
  ASSERT_TRUE(ReadRetained(broker, kFilter, kProbe, 30s, &found, &error)) << error;
  EXPECT_EQ(found.size(), 40u);
}

// A probe an ACL refuses, or one that cannot go at all, ends the read once
// the broker falls quiet, long before its limit: with nothing standing too.
TEST(MqttRetained, ARefusedProbeEndsTheReadAtQuietNotAtItsLimit) {
  for (const bool notHanded : {false, true}) {
    for (const int standing : {0, 3}) {
      SCOPED_TRACE(std::string(notHanded ? "not handed, " : "refused, ") + std::to_string(standing));
      StandingBroker broker;
      (notHanded ? broker.probeNotHanded : broker.probeRefused) = true;
      for (int i = 0; i < standing; ++i) broker.standing["r/presence/k" + std::to_string(i)] = "ON";
      std::vector<MqttClient::Message> found;
      std::string error;
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(ReadRetained(broker, kFilter, kProbe, 120s, &found, &error)) << error;
      EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
      EXPECT_EQ(found.size(), static_cast<std::size_t>(standing));
    }
  }
}

TEST(MqttRetained, ReadSaysWhatFailed) {
  for (const std::string& refused : {kProbe, kFilter}) {
    SCOPED_TRACE(refused);
    StandingBroker broker;
    broker.refusedSubscriptions = {refused};
    std::vector<MqttClient::Message> found;
    std::string error;
    EXPECT_FALSE(ReadRetained(broker, kFilter, kProbe, 30s, &found, &error));
    EXPECT_EQ(error, "cannot subscribe to " + kFilter);
    EXPECT_TRUE(broker.published.empty());
  }
  StandingBroker broker;
  broker.standing = {{"r/presence/a", "ON"}};
  broker.loopsLeft = 1;
  std::vector<MqttClient::Message> found;
  std::string error;
  EXPECT_FALSE(ReadRetained(broker, kFilter, kProbe, 30s, &found, &error));
  EXPECT_EQ(error, "the broker closed the connection");
}

// A broker that never echoes the probe nor sends anything: the read ends
// at its limit with what it found, nothing.
TEST(MqttRetained, ReadEndsAtItsLimit) {
  StandingBroker broker;
  broker.keeps = 0;
  std::vector<MqttClient::Message> found;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadRetained(broker, kFilter, kProbe, 200ms, &found, &error));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_TRUE(found.empty());
}

// Each topic is cleared once, in as many rounds as the subscription lets
// messages through, and only those under the filter.
TEST(MqttRetained, ClearEmptiesEveryTopicOnce) {
  StandingBroker broker;
  broker.standing = {{"r/presence/a", "ON"}, {"r/presence/b", "ON"}, {"r/presence/c", "OFF"}, {"other/x", "ON"}};
  broker.keeps = 2;
  broker.notNow = 3;
  std::size_t cleared = 99;
  std::string error;
  ASSERT_TRUE(ClearRetained(broker, kFilter, kProbe, 30s, &cleared, &error)) << error;
  EXPECT_EQ(cleared, 3u);
  EXPECT_EQ(broker.standing, (std::map<std::string, std::string>{{"other/x", "ON"}}));
  std::vector<std::string> clearings;
  for (const MqttClient::Message& message : broker.published) {
    if (message.topic == kProbe) continue;
    EXPECT_TRUE(message.retain);
    clearings.push_back(message.topic + "=" + message.payload);
  }
  EXPECT_EQ(clearings, (std::vector<std::string>{"r/presence/a=", "r/presence/b=", "r/presence/c="}));

  // A broker that still sends what was cleared (its clearing on the way)
  // gets no second clearing.
  StandingBroker slow;
  slow.standing = {{"r/presence/a", "ON"}};
  slow.appliesClearings = false;
  ASSERT_TRUE(ClearRetained(slow, kFilter, kProbe, 30s, &cleared, &error)) << error;
  EXPECT_EQ(cleared, 1u);
  EXPECT_EQ(slow.published.size(), 3u);  // probe, clearing, probe
}

TEST(MqttRetained, ClearSaysWhatFailed) {
  struct Case {
    const char* name;
    void (*set)(StandingBroker&);
    std::string error;
  };
  const Case cases[] = {
      {"refused", [](StandingBroker& b) { b.refusesClearings = true; },
       "the broker refused to clear r/presence/a (not authorized)"},
      {"never answered", [](StandingBroker& b) { b.answersClearings = false; },
       "the broker did not answer 2 clearings in time"},
      {"never taken", [](StandingBroker& b) { b.notNow = 1000000; }, "the broker took no clearing in time"},
      {"subscription refused", [](StandingBroker& b) { b.refusedSubscriptions = {kFilter}; },
       "cannot subscribe to " + kFilter},
      {"lost awaiting an answer",
       [](StandingBroker& b) {
         b.answersClearings = false;
         b.loopsLeft = 3;
       },
       "the broker closed the connection"},
      {"lost awaiting room",
       [](StandingBroker& b) {
         b.notNow = 1000000;
         b.loopsLeft = 3;
       },
       "the broker closed the connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandingBroker broker;
    broker.standing = {{"r/presence/a", "ON"}, {"r/presence/b", "ON"}};
    c.set(broker);
    std::size_t cleared = 0;
    std::string error;
    EXPECT_FALSE(ClearRetained(broker, kFilter, kProbe, 300ms, &cleared, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
