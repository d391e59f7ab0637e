// The publisher's order of the reader's state, events and "offline"; its
// queue fed from a journal; and what it counts as lost.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "FakeMqtt.h"
#include "MqttPublisher.h"

namespace {

using namespace std::chrono_literals;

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
      EXPECT_EQ(publisher.close("offline", 5s).lost, 0u);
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
  bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string*) override {
    const std::lock_guard<std::mutex> lock(mutex);
    for (const Pending& p : kept) {
      if (p.keptAs > keptAs && delivered_.count(p.keptAs) == 0 && found->size() < max) found->push_back(p);
    }
    return true;
  }
  bool delivered(const std::vector<std::int64_t>& keptAs, std::string*) override {
    const std::lock_guard<std::mutex> lock(mutex);
    delivered_.insert(keptAs.begin(), keptAs.end());
    return true;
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
  bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string* error) override {
    return journal_.after(keptAs, max, found, error);
  }
  bool delivered(const std::vector<std::int64_t>& keptAs, std::string* error) override {
    return journal_.delivered(keptAs, error);
  }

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
      publisher.kept(kept->keep(record));
    }
    ASSERT_TRUE(broker->waitFor([&] { return broker->refused > 0; }));
    broker->up = true;
    ASSERT_TRUE(broker->waitFor([&] { return broker->received.size() >= now + 4; }));
    EXPECT_EQ(publisher.close("offline", 10s).lost, 0u);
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
  EXPECT_EQ(publisher.close("offline", 100ms).lost, 3u);
  testing::internal::GetCapturedStderr();
}

}  // namespace
