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
#include "MqttRefusals.h"
#include "MqttUrl.h"

namespace {

using namespace std::chrono_literals;

// Both back-offs, bounded from below and from above: a broker away is tried
// again after 0.5, 1, 2, 4, 8 s and then every 10 s; refused events after
// 0.5, 1, 2 s and then every 4 s; each starts again from its first wait.
TEST(MqttPublisher, TheBackOffsDoubleFromTheirFirstWaitToTheirMost) {
  using ms = std::chrono::milliseconds;
  const struct {
    const char* which;
    Backoff backoff;
    std::vector<long> delays;
  } cases[] = {
      {"broker", MqttPublisher::BrokerBackoff(), {500, 1000, 2000, 4000, 8000, 10000, 10000}},
      {"refusal", MqttPublisher::RefusalBackoff(), {500, 1000, 2000, 4000, 4000}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.which);
    EXPECT_TRUE(c.backoff.fresh());
    std::vector<long> got;
    for (std::size_t i = 0; i < c.delays.size(); ++i) got.push_back(c.backoff.next().count());
    EXPECT_EQ(got, c.delays);
    EXPECT_FALSE(c.backoff.fresh());
    c.backoff.reset();
    EXPECT_TRUE(c.backoff.fresh());
    EXPECT_EQ(c.backoff.next(), ms(500));
  }
}

// Refused events are tried again a back-off after the try that refused them
// ended, never while it goes on; a new connection takes them along and owes
// no retry of its own; the back-off grows while refusals go on and starts
// again once the broker takes what it refused.
TEST(MqttPublisher, RefusedEventsAreRetriedABackOffAfterTheirTry) {
  using namespace std::chrono_literals;
  testing::internal::CaptureStderr();
  MqttRefusals refusals("mqtt://fake:1883", MqttPublisher::RefusalBackoff());
  const auto scheduledIn = [&refusals] {
    const auto before = MqttRefusals::Clock::now();
    refusals.schedule(true);
    const auto after = MqttRefusals::Clock::now();
    if (refusals.retryAt() == MqttRefusals::Clock::time_point{}) return std::make_pair(-1ms, -1ms);
    return std::make_pair(std::chrono::duration_cast<std::chrono::milliseconds>(refusals.retryAt() - after),
                          std::chrono::duration_cast<std::chrono::milliseconds>(refusals.retryAt() - before));
  };
  const auto within = [](std::pair<std::chrono::milliseconds, std::chrono::milliseconds> in,
                         std::chrono::milliseconds wait) { return in.first <= wait && in.second >= wait - 1ms; };

  refusals.eventRefused("not authorized", true, true);
  refusals.schedule(false);  // the try goes on: nothing due yet
  EXPECT_EQ(refusals.retryAt(), MqttRefusals::Clock::time_point{});
  EXPECT_TRUE(within(scheduledIn(), 500ms));

  refusals.newConnection();  // the refused events go with it
  EXPECT_EQ(refusals.retryAt(), MqttRefusals::Clock::time_point{});
  EXPECT_EQ(scheduledIn().first, -1ms) << "a new connection owes no retry of its own";

  refusals.eventRefused("not authorized", true, true);
  EXPECT_TRUE(within(scheduledIn(), 1000ms)) << "refused again: the back-off grew";
  refusals.newConnection();
  refusals.eventTaken(0);  // the broker takes them: the back-off starts again
  refusals.eventRefused("quota exceeded", true, true);
  EXPECT_TRUE(within(scheduledIn(), 500ms));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("takes the events it refused"), std::string::npos) << said;
}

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

// The leading messages go first on every connection, what goes once ahead
// of them and never again, and they go again when asked: a connection
// dropped at once sends them a second time, and repeatLeading() a third.
TEST(MqttPublisher, LeadingMessagesGoFirstOnEveryConnectionAndWhatGoesOnceNeverAgain) {
  auto broker = std::make_shared<FakeBroker>();
  broker->connectionsToDrop = 1;  // the broker comes up once all is set
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  publisher.setLeading({{"ha/device/x/config", "stands", true}}, {{"ha/device/x/config", "withdraws", true}});
  publisher.setStatus("online");
  broker->up = true;
  const auto payloads = [&broker] {
    std::vector<std::string> seen;
    for (const MqttClient::Message& m : broker->received) {
      if (m.topic == "ha/device/x/config") seen.push_back(m.payload);
    }
    return seen;
  };
  ASSERT_TRUE(broker->waitFor([&] { return payloads().size() == 3 && broker->received.size() == 5; }));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    EXPECT_EQ(broker->received[2].topic, "kestrova/COM1/status");  // after the leading ones
    EXPECT_EQ(broker->received[4].topic, "kestrova/COM1/status");
    EXPECT_TRUE(broker->received[1].retain);
  }
  publisher.repeatLeading();
  ASSERT_TRUE(broker->waitFor([&] { return payloads().size() == 4; }));
  publisher.close("offline", 1s);
  EXPECT_EQ(payloads(), (std::vector<std::string>{"withdraws", "stands", "stands", "stands"}));
}

// A subscription stands on every connection, and what comes on its topic
// reaches its handler alone, on the publisher's thread, which may call the
// publisher from there.
TEST(MqttPublisher, ASubscriptionStandsOnEveryConnectionAndFeedsItsHandler) {
  auto broker = std::make_shared<FakeBroker>();
  broker->connectionsToDrop = 1;  // the broker comes up once all is set
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  std::mutex mutex;
  std::vector<std::string> heard;
  std::thread::id on;
  publisher.subscribe("ha/status", [&](const MqttClient::Message& message) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      heard.push_back(message.payload);
      on = std::this_thread::get_id();
    }
    publisher.setRetained("kestrova/COM1/heard", message.payload);
  });
  publisher.setStatus("online");
  broker->up = true;
  ASSERT_TRUE(broker->waitFor([&] { return broker->subscriptions.size() == 2; }));
  EXPECT_EQ(broker->subscriptions, (std::vector<std::string>{"ha/status", "ha/status"}));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    broker->inbox.push_back({"other/status", "no", false});
    broker->inbox.push_back({"ha/status", "online", false});
  }
  ASSERT_TRUE(broker->waitFor([&] {
    return std::any_of(broker->received.begin(), broker->received.end(), [](const MqttClient::Message& m) {
      return m.topic == "kestrova/COM1/heard" && m.payload == "online" && m.retain;
    });
  }));
  publisher.close("offline", 1s);
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(heard, std::vector<std::string>{"online"});
  EXPECT_NE(on, std::this_thread::get_id());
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
