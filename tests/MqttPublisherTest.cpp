// The publisher's queue against a broker in memory that is away, then back.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "MqttPublisher.h"
#include "MqttUrl.h"

namespace {

using namespace std::chrono_literals;

struct FakeBroker {
  std::atomic<bool> up{false};
  std::atomic<bool> dropsEveryConnection{false};
  int connectionsToDrop = 0;  // the next this many connections go at their first loop
  std::atomic<bool> neverAnswers{false};
  int silentFrom = 1;  // with neverAnswers: the first attempt that hangs; those before are refused
  int attempts = 0;
  bool abandoned = false;
  std::vector<std::string> subscriptions;
  std::vector<MqttClient::Message> inbox;  // delivered at the next loop
  std::mutex mutex;
  std::condition_variable changed;
  int refused = 0;  // connection attempts turned away
  std::vector<MqttClient::Message> received;
  int cleanDisconnects = 0;

  // Waits until `done` holds, under the broker's lock; false after 30 s.
  template <typename Done>
  bool waitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, done);
  }
};

class FakeClient : public MqttClient {
 public:
  explicit FakeClient(std::shared_ptr<FakeBroker> broker) : broker_(std::move(broker)) {}
  bool connect(std::chrono::milliseconds within, int abandonFd, std::string* error) override {
    if (broker_->neverAnswers) {
      {
        const std::lock_guard<std::mutex> lock(broker_->mutex);
        ++broker_->attempts;
        broker_->changed.notify_all();
        if (broker_->attempts < broker_->silentFrom) {
          *error = "Connection refused";
          return false;
        }
      }
      pollfd pfd{abandonFd, POLLIN, 0};
      const bool abandoned = ::poll(&pfd, 1, static_cast<int>(within.count())) > 0;
      const std::lock_guard<std::mutex> lock(broker_->mutex);
      broker_->abandoned = abandoned;
      *error = "no answer from the broker";
      return false;
    }
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    ++broker_->attempts;
    broker_->changed.notify_all();
    if (!broker_->up) {
      *error = "Connection refused";
      ++broker_->refused;
      broker_->changed.notify_all();
    }
    return broker_->up;
  }
  bool publish(const Message& message, int* id) override {
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    broker_->received.push_back(message);
    broker_->changed.notify_all();
    *id = ++lastId_;
    unacknowledged_.push_back(*id);
    return true;
  }
  bool loop(std::chrono::milliseconds timeout, int wakeFd, std::string* error) override {
    bool drop = broker_->dropsEveryConnection;
    {
      const std::lock_guard<std::mutex> lock(broker_->mutex);
      if (!dropped_ && broker_->connectionsToDrop > 0) {
        --broker_->connectionsToDrop;
        drop = dropped_ = true;
      }
    }
    if (drop) {
      unacknowledged_.clear();  // gone with the connection
      *error = "the broker closed the connection";
      return false;
    }
    pollfd pfd{wakeFd, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(std::min<std::chrono::milliseconds>(timeout, 10ms).count()));
    return true;
  }
  bool subscribe(const std::string& topic) override {
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    broker_->subscriptions.push_back(topic);
    return true;
  }
  std::vector<Message> takeReceived() override {
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    std::vector<Message> messages;
    messages.swap(broker_->inbox);
    return messages;
  }
  std::vector<int> takeAcknowledged() override {
    std::vector<int> ids;
    ids.swap(unacknowledged_);
    return ids;
  }
  void disconnect() override { ++broker_->cleanDisconnects; }

 private:
  std::shared_ptr<FakeBroker> broker_;
  std::vector<int> unacknowledged_;
  int lastId_ = 0;
  bool dropped_ = false;
};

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

std::vector<std::string> Payloads(FakeBroker& broker) {
  const std::lock_guard<std::mutex> lock(broker.mutex);
  std::vector<std::string> payloads;
  for (const auto& m : broker.received) payloads.push_back(m.payload);
  return payloads;
}

// The reader's state stands before any event, on every connection, and
// "offline" comes once, after the last event: however the calls interleave.
TEST(MqttPublisher, TheStateComesBeforeTheEventsAndOfflineOnceAfterThem) {
  struct Case {
    const char* what;
    bool eventBeforeState;
    bool dropOnce;  // the first connection goes after the first message
  };
  for (const Case& c : {Case{"state then event", false, false}, Case{"event then state", true, false},
                        Case{"a connection lost midway", false, true}}) {
    SCOPED_TRACE(c.what);
    auto broker = std::make_shared<FakeBroker>();
    testing::internal::CaptureStderr();
    {
      MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                              "kestrova/COM1/status");
      if (c.eventBeforeState) publisher.publish("kestrova/COM1/event", "e1");
      publisher.setStatus("online");
      if (!c.eventBeforeState) publisher.publish("kestrova/COM1/event", "e1");
      publisher.publish("kestrova/COM1/event", "e2");
      {
        const std::lock_guard<std::mutex> lock(broker->mutex);
        broker->connectionsToDrop = c.dropOnce ? 1 : 0;
      }
      broker->up = true;
      if (c.dropOnce) {
        ASSERT_TRUE(broker->waitFor([&] { return broker->attempts >= 2; }));
      }
      // The stop comes at once: "offline" must not overtake the events.
      EXPECT_EQ(publisher.close("offline", 5s), 0u);
    }
    testing::internal::GetCapturedStderr();
    std::vector<std::string> got = Payloads(*broker);
    if (c.dropOnce) {
      // Whatever the first connection took, the second starts with the state.
      const auto second = std::find(got.begin() + 1, got.end(), "online");
      ASSERT_NE(second, got.end());
      got.erase(got.begin(), second);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"online", "e1", "e2", "offline"}));
  }
}

// Events the journal keeps: those of an earlier run first, then this run's,
// all of them in order however many, none dropped, each marked delivered.
class MemoryJournal : public PendingEvents {
 public:
  std::vector<Pending> after(std::int64_t keptAs, std::size_t max) override {
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<Pending> found;
    for (const Pending& p : kept) {
      if (p.keptAs > keptAs && delivered_.count(p.keptAs) == 0 && found.size() < max) found.push_back(p);
    }
    return found;
  }
  void delivered(const std::vector<std::int64_t>& keptAs) override {
    const std::lock_guard<std::mutex> lock(mutex);
    delivered_.insert(keptAs.begin(), keptAs.end());
  }
  std::int64_t keep(const std::string& record) {
    const std::lock_guard<std::mutex> lock(mutex);
    kept.push_back({static_cast<std::int64_t>(kept.size()) + 1, "COM1", record});
    return kept.back().keptAs;
  }
  std::size_t deliveredCount() {
    const std::lock_guard<std::mutex> lock(mutex);
    return delivered_.size();
  }

  std::mutex mutex;
  std::vector<Pending> kept;

 private:
  std::set<std::int64_t> delivered_;
};

// The publisher's hold on a journal the test keeps.
class JournalView : public PendingEvents {
 public:
  explicit JournalView(PendingEvents& journal) : journal_(journal) {}
  std::vector<Pending> after(std::int64_t keptAs, std::size_t max) override { return journal_.after(keptAs, max); }
  void delivered(const std::vector<std::int64_t>& keptAs) override { journal_.delivered(keptAs); }

 private:
  PendingEvents& journal_;
};

TEST(MqttPublisher, WithAJournalNothingIsDroppedAndAnEarlierRunsEventsGoFirst) {
  auto broker = std::make_shared<FakeBroker>();
  MemoryJournal journal;
  MemoryJournal* kept = &journal;
  for (int i = 0; i < 3; ++i) kept->keep("earlier " + std::to_string(i));
  const std::size_t now = MqttPublisher::kMaxWaiting + 10;
  testing::internal::CaptureStderr();
  {
    MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                            "kestrova/COM1/status");
    publisher.setPendingEvents(std::make_unique<JournalView>(journal), [](const PendingEvents::Pending& p) {
      return MqttClient::Message{"kestrova/" + p.port + "/event", p.record, false};
    });
    publisher.setStatus("online");
    for (std::size_t i = 0; i < now; ++i) {
      const std::string record = "now " + std::to_string(i);
      publisher.publish("kestrova/COM1/event", record, kept->keep(record));
    }
    ASSERT_TRUE(broker->waitFor([&] { return broker->refused > 0; }));
    broker->up = true;
    ASSERT_TRUE(broker->waitFor([&] { return broker->received.size() >= now + 4; }));
    EXPECT_EQ(publisher.close("offline", 10s), 0u);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("dropped"), std::string::npos) << said;
  const auto got = Payloads(*broker);
  ASSERT_EQ(got.size(), now + 5);  // online, 3 earlier, now, offline
  EXPECT_EQ(got[0], "online");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[1 + i], "earlier " + std::to_string(i));
  for (std::size_t i = 0; i < now; ++i) ASSERT_EQ(got[4 + i], "now " + std::to_string(i)) << i;
  EXPECT_EQ(got.back(), "offline");
  EXPECT_EQ(kept->deliveredCount(), now + 3);
}

// Without a journal, what never reached the broker is lost, and counted.
TEST(MqttPublisher, ACloseCountsTheEventsThatNeverReachedTheBroker) {
  auto broker = std::make_shared<FakeBroker>();
  testing::internal::CaptureStderr();
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                          "kestrova/COM1/status");
  publisher.setStatus("online");
  for (int i = 0; i < 3; ++i) publisher.publish("kestrova/COM1/event", std::to_string(i));
  ASSERT_TRUE(broker->waitFor([&] { return broker->refused > 0; }));
  EXPECT_EQ(publisher.close("offline", 100ms), 3u);
  testing::internal::GetCapturedStderr();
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
