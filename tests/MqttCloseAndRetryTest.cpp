// The publisher's close and retries against a broker in memory: "offline"
// said again when a connection fell before the broker answered it, a
// back-off that grows, each kept event marked once, and the sink's
// "offline" after its last events.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "FakeMqtt.h"
#include "KeyEvent.h"
#include "MqttPublisher.h"
#include "MqttSink.h"

namespace {

using namespace std::chrono_literals;

// A client that notes when each attempt came and, once told the publisher
// closes, brings the broker up at the next attempt.
class WatchedClient : public FakeClient {
 public:
  struct Watch {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    bool closing = false;
  };
  WatchedClient(std::shared_ptr<FakeBroker> broker, std::shared_ptr<Watch> watch)
      : FakeClient(broker), broker_(std::move(broker)), watch_(std::move(watch)) {}
  bool connect(std::chrono::milliseconds within, Waitable abandon, std::string* error) override {
    {
      const std::lock_guard<std::mutex> lock(watch_->mutex);
      watch_->attempts.push_back(std::chrono::steady_clock::now());
      if (watch_->closing) broker_->up = true;
    }
    return FakeClient::connect(within, abandon, error);
  }

 private:
  std::shared_ptr<FakeBroker> broker_;
  std::shared_ptr<Watch> watch_;
};

std::vector<std::string> StatusPayloads(FakeBroker& broker, const std::string& topic) {
  const std::lock_guard<std::mutex> lock(broker.mutex);
  std::vector<std::string> payloads;
  for (const auto& m : broker.received) {
    if (m.topic == topic) payloads.push_back(m.payload);
  }
  return payloads;
}

// The first connection stands only while closing, takes "online" and
// "offline", and falls before it answers them: the next says both again,
// so "offline" is what stays retained.
TEST(MqttPublisherClose, OfflineGoesAgainWhenTheConnectionFellBeforeItsAnswer) {
  auto broker = std::make_shared<FakeBroker>();
  auto watch = std::make_shared<WatchedClient::Watch>();
  broker->connectionsToDrop = 1;
  testing::internal::CaptureStderr();
  {
    MqttPublisher publisher([broker, watch] { return std::make_unique<WatchedClient>(broker, watch); },
                            "mqtt://fake:1883", "kestrova/COM1/status");
    publisher.setStatus("online");
    ASSERT_TRUE(broker->waitFor([&] { return broker->refused > 0; }));
    {
      const std::lock_guard<std::mutex> lock(watch->mutex);
      watch->closing = true;  // the next attempt comes after the backoff, well after the close began
    }
    publisher.close("offline", 30s);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(StatusPayloads(*broker, "kestrova/COM1/status"),
            (std::vector<std::string>{"online", "offline", "online", "offline"}));
}

// A broker that refuses every connection is tried again after 0.5 s, then
// 1 s, then 2 s: never sooner (a wait ends at its time, or later on a busy
// machine).
TEST(MqttPublisherRetry, TheBackOffDoublesAfterEachRefusal) {
  auto broker = std::make_shared<FakeBroker>();
  auto watch = std::make_shared<WatchedClient::Watch>();
  testing::internal::CaptureStderr();
  {
    MqttPublisher publisher([broker, watch] { return std::make_unique<WatchedClient>(broker, watch); },
                            "mqtt://fake:1883", "kestrova/COM1/status");
    publisher.setStatus("online");
    ASSERT_TRUE(broker->waitFor([&] { return broker->refused >= 4; }));
    publisher.close("offline", 100ms);
  }
  testing::internal::GetCapturedStderr();
  const std::lock_guard<std::mutex> lock(watch->mutex);
  ASSERT_GE(watch->attempts.size(), 4u);
  const std::chrono::milliseconds least[] = {500ms, 1000ms, 2000ms};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(watch->attempts[i + 1] - watch->attempts[i], least[i]) << "after refusal " << i + 1;
  }
}

// A journal that counts how often each event is marked.
class MarkCounter : public PendingEvents {
 public:
  bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string*) override {
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::int64_t k = keptAs + 1; k <= kept && found->size() < max; ++k) {
      if (marks.count(k) == 0) found->push_back({k, "COM1", "event " + std::to_string(k)});
    }
    return true;
  }
  bool delivered(const std::vector<std::int64_t>& keptAs, std::string*) override {
    const std::lock_guard<std::mutex> lock(mutex);
    for (const std::int64_t k : keptAs) ++marks[k];
    return true;
  }
  std::mutex mutex;
  std::int64_t kept = 0;
  std::map<std::int64_t, int> marks;
};

class CounterView : public PendingEvents {
 public:
  explicit CounterView(MarkCounter& counter) : counter_(counter) {}
  bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string* error) override {
    return counter_.after(keptAs, max, found, error);
  }
  bool delivered(const std::vector<std::int64_t>& keptAs, std::string* error) override {
    return counter_.delivered(keptAs, error);
  }

 private:
  MarkCounter& counter_;
};

// Events kept one by one while the broker takes them: each is marked
// delivered once, not again with every later batch.
TEST(MqttPublisherJournal, EachDeliveredEventIsMarkedOnce) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  MarkCounter counter;
  const std::int64_t events = 600;
  {
    MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883",
                            "kestrova/COM1/status");
    publisher.setPendingEvents(std::make_unique<CounterView>(counter), [](const PendingEvents::Pending& p) {
      return MqttClient::Message{"kestrova/COM1/event", p.record, false};
    });
    publisher.setStatus("online");
    for (std::int64_t i = 1; i <= events; ++i) {
      {
        const std::lock_guard<std::mutex> lock(counter.mutex);
        counter.kept = i;
      }
      publisher.kept(i);
      // Every 50 events, until the broker has them: marks come in several batches.
      if (i % 50 == 0) {
        ASSERT_TRUE(broker->waitFor([&] { return broker->received.size() >= static_cast<std::size_t>(i) + 1; }));
      }
    }
    EXPECT_EQ(publisher.close("offline", 10s).lost, 0u);
  }
  const std::lock_guard<std::mutex> lock(counter.mutex);
  ASSERT_EQ(counter.marks.size(), static_cast<std::size_t>(events));
  for (const auto& [keptAs, times] : counter.marks) ASSERT_EQ(times, 1) << "event " << keptAs;
}

// The sink's status: "online" first, the events, and "offline" once, after
// the last event, even when the source says it ended before the close.
TEST(MqttSinkClose, OfflineComesAfterTheLastEvents) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  const ReaderTopics topics{"kestrova/node/COM1"};
  {
    MqttSink sink([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883", topics,
                  {}, nullptr);
    sink.sourceChanged(SourceState::Online);
    KeyEvent event = *KeyFromW1Name("01-0000016b8e22");
    for (int i = 0; i < 3; ++i) {
      event.id = "run-" + std::to_string(i);
      sink.consume(event);
    }
    sink.sourceChanged(SourceState::Offline);
    EXPECT_EQ(sink.finish(5s).lost, 0u);
  }
  std::vector<std::string> order;
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    for (const auto& m : broker->received) {
      if (m.topic == topics.status()) order.push_back(m.payload);
      if (m.topic == topics.event()) order.push_back("event");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"online", "event", "event", "event", "offline"}));
}

// A client whose idle wait lasts as long as the publisher asks, as a real
// connection's does, unless the publisher wakes it. It counts the long
// waits begun once the broker holds a message.
class IdleClient : public FakeClient {
 public:
  IdleClient(std::shared_ptr<FakeBroker> broker, std::shared_ptr<int> idleWaits)
      : FakeClient(broker), broker_(std::move(broker)), idleWaits_(std::move(idleWaits)) {}
  bool loop(std::chrono::milliseconds timeout, Waitable wake, std::string*) override {
    {
      const std::lock_guard<std::mutex> lock(broker_->mutex);
      if (timeout >= 5s && !broker_->received.empty()) ++*idleWaits_;
      broker_->changed.notify_all();
    }
    WaitForAny({wake}, timeout);
    return true;
  }

 private:
  std::shared_ptr<FakeBroker> broker_;
  std::shared_ptr<int> idleWaits_;  // under the broker's lock
};

// Leading messages set while an idle connection stands go out at once, not
// at the connection's next look (10 s later): the wait here is half that.
TEST(MqttPublisherLeading, LeadingMessagesSetOnAnIdleConnectionGoAtOnce) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  auto idleWaits = std::make_shared<int>(0);
  MqttPublisher publisher([broker, idleWaits] { return std::make_unique<IdleClient>(broker, idleWaits); },
                          "mqtt://fake:1883", "kestrova/COM1/status");
  publisher.setStatus("online");
  ASSERT_TRUE(broker->waitFor([&] { return *idleWaits > 0; }));  // the thread back in its idle wait
  const auto set = std::chrono::steady_clock::now();
  publisher.setLeading({{"homeassistant/device/config", "{}", true}});
  ASSERT_TRUE(broker->waitFor([&] { return broker->received.size() >= 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - set, 5s);
  publisher.close("offline", 2s);
}

}  // namespace
