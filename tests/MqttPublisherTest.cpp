// The publisher's queue against a broker in memory that is away, then back.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "FakeMqtt.h"
#include "MqttPublisher.h"
#include "MqttUrl.h"

namespace {

using namespace std::chrono_literals;

TEST(MqttPublisher, WhatWaitsForTheBrokerGoesOutInOrderAndAFullQueueDropsItsOldest) {
  auto broker = std::make_shared<FakeBroker>();
  const std::size_t extra = 5;
  testing::internal::CaptureStderr();
  {
    MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                            "kestrova/COM1/status");
    publisher.setStatus("online");
    for (std::size_t i = 0; i < MqttPublisher::kMaxWaiting + extra; ++i) {
      publisher.publish("kestrova/COM1/event", std::to_string(i));
    }
    // The broker comes up only once it has turned the publisher away.
    ASSERT_TRUE(broker->waitFor([&] { return broker->refused > 0; }));
    broker->up = true;
    // "online" and every event that waited.
    ASSERT_TRUE(broker->waitFor([&] { return broker->received.size() > MqttPublisher::kMaxWaiting; }));
    publisher.close("offline", 10s);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("mqtt://fake:1883: Connection refused; events wait and reading goes on"), std::string::npos) << said;
  EXPECT_NE(said.find("the MQTT queue is full (10000 events): the oldest are dropped"), std::string::npos) << said;
  EXPECT_NE(said.find("5 oldest event(s) were dropped"), std::string::npos) << said;
  EXPECT_NE(said.find("mqtt://fake:1883: connected\n"), std::string::npos) << said;  // not "again": it never was

  const auto& got = broker->received;
  ASSERT_EQ(got.size(), MqttPublisher::kMaxWaiting + 2);  // the events, "online" and "offline"
  EXPECT_EQ(got.front().topic, "kestrova/COM1/status");
  EXPECT_EQ(got.front().payload, "online");
  EXPECT_TRUE(got.front().retain);
  for (std::size_t i = 0; i < MqttPublisher::kMaxWaiting; ++i) {
    ASSERT_EQ(got[1 + i].payload, std::to_string(extra + i)) << i;
    ASSERT_FALSE(got[1 + i].retain);
  }
  EXPECT_EQ(got.back().payload, "offline");
  EXPECT_TRUE(got.back().retain);
  EXPECT_EQ(broker->cleanDisconnects, 1);
}

// A broker that takes each connection and drops it at once: the publisher
// backs off and says so once, not twice a connection.
TEST(MqttPublisher, ABrokerThatDropsEveryConnectionIsSaidOnce) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  broker->dropsEveryConnection = true;
  testing::internal::CaptureStderr();
  {
    MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                            "kestrova/COM1/status");
    publisher.setStatus("online");
    ASSERT_TRUE(broker->waitFor([&] { return broker->attempts >= 4; }));
    publisher.close("offline", 100ms);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MQTT broker mqtt://fake:1883: connection lost (the broker closed the connection); events wait and "
            "reading goes on\n");
}

// Closing while a connection attempt hangs abandons it, so the thread is
// joined at once rather than let go to race the program's end: in the
// first attempt, and in a later one (after a refusal and the backoff),
// where the attempt's deadline is worked out from what the close set.
TEST(MqttPublisher, ACloseAbandonsAConnectionThatHangs) {
  for (const int attempt : {1, 2}) {
    auto broker = std::make_shared<FakeBroker>();
    broker->neverAnswers = true;
    broker->silentFrom = attempt;
    testing::internal::CaptureStderr();
    {
      MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                              "kestrova/COM1/status");
      ASSERT_TRUE(broker->waitFor([&] { return broker->attempts >= attempt; }));
      publisher.close("offline", 100ms);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(broker->abandoned) << "attempt " << attempt;
  }
}

// Announcements (Home Assistant's configurations) go out first on a
// connection, and again when the trigger topic says "online".
TEST(MqttPublisher, AnnouncementsGoOutOnConnectingAndWhenAskedAgain) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  publisher.setAnnouncements({{"homeassistant/event/x/key/config", "{}", true}}, "homeassistant/status");
  publisher.setStatus("online");
  const auto count = [&broker](const std::string& topic) {
    return std::count_if(broker->received.begin(), broker->received.end(),
                         [&](const MqttClient::Message& m) { return m.topic == topic; });
  };
  ASSERT_TRUE(broker->waitFor([&] { return count("kestrova/COM1/status") == 1; }));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    EXPECT_EQ(broker->received.front().topic, "homeassistant/event/x/key/config");
    EXPECT_TRUE(broker->received.front().retain);
    EXPECT_EQ(broker->subscriptions, std::vector<std::string>{"homeassistant/status"});
    broker->inbox.push_back({"homeassistant/status", "offline", false});  // not a request
    broker->inbox.push_back({"homeassistant/status", "online", false});
  }
  ASSERT_TRUE(broker->waitFor([&] { return count("homeassistant/event/x/key/config") == 2; }));
  publisher.close("offline", 1s);
  EXPECT_EQ(count("homeassistant/event/x/key/config"), 2);
}

// A burst of "online" on the trigger asks once a second at most: Home
// Assistant's instances, or a bridge's replays, must not make the reader
// send its configurations hundreds of times.
TEST(MqttPublisher, AnnouncementsAskedInABurstGoOnceASecondAtMost) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  publisher.setAnnouncements({{"homeassistant/device/x/config", "{}", true}}, "homeassistant/status");
  publisher.setStatus("online");
  const auto count = [&broker] {
    return std::count_if(broker->received.begin(), broker->received.end(),
                         [](const MqttClient::Message& m) { return m.topic == "homeassistant/device/x/config"; });
  };
  ASSERT_TRUE(broker->waitFor([&] { return count() == 1 && !broker->subscriptions.empty(); }));
  // "online" every 5 ms for 1.5 s: each loop of the publisher sees some.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 1500ms) {
    {
      const std::lock_guard<std::mutex> lock(broker->mutex);
      broker->inbox.push_back({"homeassistant/status", "online", false});
    }
    std::this_thread::sleep_for(5ms);
  }
  // The last ask is answered, within a second of the one before.
  ASSERT_TRUE(broker->waitFor([&] { return count() >= 2 && broker->inbox.empty(); }));
  const auto asked = std::chrono::steady_clock::now() - start;
  publisher.close("offline", 1s);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(asked).count();
  // The first, then at most one for each second the burst and its answer took.
  EXPECT_LE(count(), 1 + seconds + 2);
  EXPECT_GE(count(), 2);
}

// What goes once (a withdrawal) goes ahead of the announcements, and is
// not repeated when the trigger asks for them again.
TEST(MqttPublisher, WhatGoesOnceGoesAheadOfTheAnnouncementsAndNeverAgain) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  publisher.setAnnouncements({{"ha/device/x/config", "stands", true}}, "ha/status",
                             {{"ha/device/x/config", "withdraws", true}});
  publisher.setStatus("online");
  const auto payloads = [&broker] {
    std::vector<std::string> seen;
    for (const MqttClient::Message& m : broker->received) {
      if (m.topic == "ha/device/x/config") seen.push_back(m.payload);
    }
    return seen;
  };
  ASSERT_TRUE(broker->waitFor([&] { return payloads().size() == 2 && !broker->subscriptions.empty(); }));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    broker->inbox.push_back({"ha/status", "online", false});
  }
  ASSERT_TRUE(broker->waitFor([&] { return payloads().size() == 3; }));
  publisher.close("offline", 1s);
  EXPECT_EQ(payloads(), (std::vector<std::string>{"withdraws", "stands", "stands"}));
}

// A question on the ask topic is answered with its own words, not retained:
// how a process that starts tells a running reader from a silent one.
TEST(MqttPublisher, AnswersAQuestionWithItsOwnWords) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  publisher.setEcho("kestrova/COM1/probe/ask", "kestrova/COM1/probe/here");
  publisher.setStatus("online");
  ASSERT_TRUE(broker->waitFor([&] { return !broker->subscriptions.empty(); }));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    broker->inbox.push_back({"kestrova/COM1/probe/ask", "who-1", false});
  }
  const auto answer = [&broker]() -> const MqttClient::Message* {
    for (const MqttClient::Message& m : broker->received) {
      if (m.topic == "kestrova/COM1/probe/here") return &m;
    }
    return nullptr;
  };
  ASSERT_TRUE(broker->waitFor([&] { return answer() != nullptr; }));
  const std::lock_guard<std::mutex> lock(broker->mutex);
  EXPECT_EQ(answer()->payload, "who-1");
  EXPECT_FALSE(answer()->retain);
}

TEST(MqttUrl, TakesWhatTheFieldWritesAndRefusesAPassword) {
  std::string error;
  const auto url = MqttUrl::parse("mqtts://reader@broker.lan:9883/site/door", &error);
  ASSERT_TRUE(url) << error;
  EXPECT_TRUE(url->tls);
  EXPECT_EQ(url->user, "reader");
  EXPECT_EQ(url->host, "broker.lan");
  EXPECT_EQ(url->port, 9883);
  EXPECT_EQ(url->prefix, "site/door");
  const auto plain = MqttUrl::parse("mqtt://localhost", &error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port, 1883);
  EXPECT_EQ(plain->prefix, "kestrova");
  EXPECT_EQ(MqttUrl::parse("mqtts://h", &error)->port, 8883);
  const auto v6 = MqttUrl::parse("mqtt://reader@[::1]:1884/site", &error);
  ASSERT_TRUE(v6) << error;
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->describe(), "mqtt://[::1]:1884");
  EXPECT_EQ(MqttUrl::parse("mqtt://[::1]", &error)->describe(), "mqtt://[::1]:1883");
  for (const char* bad : {"http://h", "mqtt://", "mqtt://u:p@h", "mqtt://h:0", "mqtt://h:x", "mqtt://h/a/+",
                          "mqtt://h/a//b", "mqtt://h/#", "mqtt://@h"}) {
    EXPECT_FALSE(MqttUrl::parse(bad, &error)) << bad;
  }
}

}  // namespace
