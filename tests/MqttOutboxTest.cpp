// The publisher's outbox against a broker in memory: the order of kept and
// not kept events, refusals, a journal that cannot mark, retained state,
// and a broker that speaks only MQTT 3.1.1.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "FakeMqtt.h"
#include "MqttPublisher.h"

namespace {

using namespace std::chrono_literals;

// A journal in memory, shared with the test; marking fails while `full`.
struct Kept {
  std::mutex mutex;
  std::vector<PendingEvents::Pending> events;
  std::set<std::int64_t> delivered;
  std::condition_variable changed;
  bool full = false;
  int failedMarks = 0;
  int unreadable = 0;  // the next this many readings fail

  // Waits until `done` holds, under the journal's lock; false after 30 s.
  template <typename Done>
  bool waitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), done);
  }
  void setFull(bool value) {
    const std::lock_guard<std::mutex> lock(mutex);
    full = value;
  }

  std::int64_t keep(const std::string& record) {
    const std::lock_guard<std::mutex> lock(mutex);
    events.push_back({static_cast<std::int64_t>(events.size()) + 1, "COM1", record});
    return events.back().keptAs;
  }
  std::size_t waiting() {
    const std::lock_guard<std::mutex> lock(mutex);
    return events.size() - delivered.size();
  }
};

class KeptView : public PendingEvents {
 public:
  explicit KeptView(Kept& kept) : kept_(kept) {}
  bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string* error) override {
    const std::lock_guard<std::mutex> lock(kept_.mutex);
    kept_.changed.notify_all();
    if (kept_.unreadable > 0) {
      --kept_.unreadable;
      *error = "database disk image is malformed";
      return false;
    }
    for (const Pending& p : kept_.events) {
      if (p.keptAs > keptAs && kept_.delivered.count(p.keptAs) == 0 && found->size() < max) found->push_back(p);
    }
    return true;
  }
  bool delivered(const std::vector<std::int64_t>& keptAs, std::string* error) override {
    const std::lock_guard<std::mutex> lock(kept_.mutex);
    kept_.changed.notify_all();
    if (kept_.full) {
      ++kept_.failedMarks;
      *error = "database or disk is full (No space left on device)";
      return false;
    }
    kept_.delivered.insert(keptAs.begin(), keptAs.end());
    return true;
  }

 private:
  Kept& kept_;
};

struct Rig {
  std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
  Kept kept;
  std::unique_ptr<MqttPublisher> publisher;

  bool journal;

  explicit Rig(bool withJournal = true) : journal(withJournal) {
    publisher = std::make_unique<MqttPublisher>([b = broker] { return std::make_unique<FakeClient>(b); },
                                                "mqtt://fake:1883", "r/status");
    if (journal) {
      publisher->setPendingEvents(std::make_unique<KeptView>(kept), [](const PendingEvents::Pending& p) {
        return MqttClient::Message{"r/event", p.record, false};
      });
    }
    publisher->setStatus("online");
  }
  // An event as the read loop hands it on: kept, or not (the disk is full).
  void refuse(std::function<std::string(const MqttClient::Message&)> why) {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    broker->refuses = std::move(why);
  }
  void read(const std::string& record, bool keep = true) {
    if (journal && keep) {
      publisher->kept(kept.keep(record));
    } else {
      publisher->publish("r/event", record);
    }
  }
  std::vector<std::string> events() {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    return eventsHeld();
  }
  // With the broker's lock held: each event once, where it first came (a
  // connection lost before its answers sends them again).
  std::vector<std::string> eventsHeld() {
    std::vector<std::string> got;
    std::set<std::string> seen;
    for (const auto& m : broker->received) {
      if (m.topic == "r/event" && seen.insert(m.payload).second) got.push_back(m.payload);
    }
    return got;
  }
  std::size_t count(const std::string& topic) {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    return std::count_if(broker->received.begin(), broker->received.end(),
                         [&](const MqttClient::Message& m) { return m.topic == topic; });
  }
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Events reach the broker in the order they were read: those an earlier
// run kept first, then this run's, kept or not, however the broker comes
// and goes; not one through the full queue's drop rule.
// An idle connection sleeps long between looks: an event, kept or not,
// wakes it, and goes at once rather than at the end of the sleep; so does
// a subscription given later.
TEST(MqttOutbox, AnEventWakesAnIdleConnection) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    Rig rig;
    rig.broker->sleepsWholeSlice = true;
    rig.broker->up = true;
    for (const char* record : {"e1", "e2"}) {
      ASSERT_TRUE(rig.broker->waitFor([&] { return rig.broker->asleep > 0; }));
      {
        const std::lock_guard<std::mutex> lock(rig.broker->mutex);
        rig.broker->asleep = 0;
      }
      rig.read(record, keep);
      ASSERT_TRUE(rig.broker->waitFor([&] {
        return std::any_of(rig.broker->received.begin(), rig.broker->received.end(),
                           [&](const MqttClient::Message& m) { return m.payload == record; });
      }));
    }
    // So does a subscription given later.
    ASSERT_TRUE(rig.broker->waitFor([&] { return rig.broker->asleep > 0; }));
    rig.publisher->subscribe("r/probe/ask", [](const MqttClient::Message&) {});
    ASSERT_TRUE(rig.broker->waitFor([&] {
      return std::count(rig.broker->subscriptions.begin(), rig.broker->subscriptions.end(), "r/probe/ask") == 1;
    }));
    const std::lock_guard<std::mutex> lock(rig.broker->mutex);
    EXPECT_EQ(rig.broker->sleptOut, 0);
  }
}

TEST(MqttOutbox, KeptAndNotKeptEventsGoInTheOrderTheyWereRead) {
  struct Case {
    const char* what;
    bool upFirst;
    int dropConnections;
  };
  for (const Case& c : {Case{"the broker there", true, 0}, Case{"the broker away, then there", false, 0},
                        Case{"connections lost on the way", true, 2}}) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    std::vector<std::string> expected;
    {
      Rig rig;
      rig.kept.keep("earlier");
      expected.push_back("earlier");
      {
        const std::lock_guard<std::mutex> lock(rig.broker->mutex);
        rig.broker->connectionsToDrop = c.dropConnections;
      }
      rig.broker->up = c.upFirst;
      for (int i = 0; i < 600; ++i) {
        const std::string record = std::to_string(i);
        rig.read(record, i % 7 < 5);  // runs of kept ones, then of not kept ones
        expected.push_back(record);
      }
      rig.broker->up = true;
      ASSERT_TRUE(rig.broker->waitFor([&] { return rig.eventsHeld().size() >= expected.size(); }));
      const MqttPublisher::Left left = rig.publisher->close("offline", 5s);
      EXPECT_EQ(left.lost, 0u);
      EXPECT_EQ(rig.kept.waiting(), 0u);
      EXPECT_EQ(rig.events(), expected);
      if (c.dropConnections == 0) {
        EXPECT_EQ(rig.count("r/event"), expected.size()) << "an event sent twice on one connection";
      }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("full"), std::string::npos) << said;
  }
}

// A refused event waits, the events after it go on, and each reason is said
// once; it goes again on the same connection after a back-off, ahead of the
// events not sent yet (a broker reloaded with an open ACL takes them all),
// and a new connection sends it again at once.
TEST(MqttOutbox, ARefusedEventIsTriedAgainOnTheSameConnection) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "with a journal" : "in memory");
    testing::internal::CaptureStderr();
    Rig rig(journal);
    rig.refuse([](const MqttClient::Message& m) {
      return m.payload.rfind("big", 0) == 0 ? "packet too large" : m.payload.rfind("secret", 0) == 0 ? "not authorized" : "";
    });
    rig.broker->up = true;
    for (const char* e : {"a", "big1", "b", "secret1", "big2", "c"}) rig.read(e);
    ASSERT_TRUE(rig.broker->waitFor([&] { return rig.eventsHeld().size() >= 3; }));
    // The try that takes secret1 is over once big2, after it, is refused
    // (both under the broker's lock).
    bool secretTaken = false;
    bool tryOver = false;
    rig.refuse([&](const MqttClient::Message& m) {
      secretTaken = secretTaken || m.payload == "secret1";
      tryOver = tryOver || (secretTaken && m.payload == "big2");
      return m.payload.rfind("big", 0) == 0 ? "packet too large" : "";
    });
    ASSERT_TRUE(rig.broker->waitFor([&] { return tryOver; }));
    rig.refuse(nullptr);
    ASSERT_TRUE(rig.broker->waitFor([&] { return rig.eventsHeld().size() >= 6; }));
    EXPECT_EQ(rig.broker->attempts - rig.broker->refused, 1) << "all on the first connection";
    rig.refuse([](const MqttClient::Message& m) { return m.payload == "e" ? "quota exceeded" : ""; });
    rig.read("e");
    rig.read("f");
    ASSERT_TRUE(rig.broker->waitFor([&] { return rig.eventsHeld().size() >= 7; }));
    rig.refuse(nullptr);
    {
      const std::lock_guard<std::mutex> lock(rig.broker->mutex);
      rig.broker->connectionsToDrop = 1;
    }
    ASSERT_TRUE(rig.broker->waitFor([&] { return rig.eventsHeld().size() >= 8; }));
    const MqttPublisher::Left left = rig.publisher->close("offline", 5s);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(left.refused, 0u);
    EXPECT_EQ(left.lost, 0u);
    EXPECT_EQ(Occurrences(said, "refused an event: packet too large"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "refused an event: not authorized"), 1u) << said;
    EXPECT_GE(Occurrences(said, "takes the events it refused"), 1u) << said;
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"a", "b", "c", "secret1", "big1", "big2", "f", "e"}))
        << "refused ones go again, in their order, after those that went meanwhile";
  }
}

// Refused until the stop: counted, and with a journal they still wait there.
TEST(MqttOutbox, EventsRefusedUntilTheStopAreCounted) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "with a journal" : "in memory");
    testing::internal::CaptureStderr();
    Rig rig(journal);
    rig.refuse([](const MqttClient::Message& m) { return m.topic == "r/event" ? "not authorized" : ""; });
    rig.broker->up = true;
    for (int i = 0; i < 20; ++i) rig.read(std::to_string(i));
    const MqttPublisher::Left left = rig.publisher->close("offline", 5s);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(left.refused, 20u);
    EXPECT_EQ(left.lost, journal ? 0u : 20u);
    if (journal) {
      EXPECT_EQ(rig.kept.waiting(), 20u);
    }
    EXPECT_EQ(Occurrences(said, "not authorized"), 1u) << said;
    EXPECT_EQ(rig.count("r/status"), 2u);  // "online", and "offline" at once: refused events hold nothing up
  }
}

// Refused events that the journal's cap removed meanwhile are no longer
// counted as refused, nor held for: the next try finds them gone.
TEST(MqttOutbox, RefusedEventsTheJournalDroppedAreNotCounted) {
  testing::internal::CaptureStderr();
  Rig rig;
  int tried = 0;
  rig.refuse([&](const MqttClient::Message& m) {
    tried += m.topic == "r/event";
    return m.topic == "r/event" ? "not authorized" : "";
  });
  rig.broker->up = true;
  for (int i = 0; i < 10; ++i) rig.read(std::to_string(i));
  ASSERT_TRUE(rig.broker->waitFor([&] { return tried >= 10; }));
  {
    // The cap takes the five oldest.
    const std::lock_guard<std::mutex> lock(rig.kept.mutex);
    rig.kept.events.erase(rig.kept.events.begin(), rig.kept.events.begin() + 5);
  }
  ASSERT_TRUE(rig.broker->waitFor([&] { return tried >= 15; }));
  const MqttPublisher::Left left = rig.publisher->close("offline", 5s);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(left.refused, 5u);
  EXPECT_EQ(left.lost, 0u);
}

// A journal that cannot mark what the broker has (a full disk) is said once
// with its reason, the events are not sent again meanwhile, and once it
// marks again that is said too.
TEST(MqttOutbox, AJournalThatCannotMarkIsSaidOnceAndTriedAgain) {
  testing::internal::CaptureStderr();
  Rig rig;
  rig.kept.setFull(true);
  rig.broker->up = true;
  for (int i = 0; i < 50; ++i) rig.read(std::to_string(i));
  // Three failures: the first is said, the two alike after it are not.
  ASSERT_TRUE(rig.kept.waitFor([&] { return rig.kept.failedMarks >= 3; }));
  rig.kept.setFull(false);
  for (int i = 50; i < 60; ++i) rig.read(std::to_string(i));
  ASSERT_TRUE(rig.kept.waitFor([&] { return rig.kept.delivered.size() == 60; }));
  // Marked again since: the next marking says nothing.
  for (int i = 60; i < 70; ++i) rig.read(std::to_string(i));
  ASSERT_TRUE(rig.kept.waitFor([&] { return rig.kept.delivered.size() == 70; }));
  rig.publisher->close("offline", 5s);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(said, "the journal cannot mark what the broker has: database or disk is full (No space left "
                              "on device)"),
            1u)
      << said;
  EXPECT_EQ(Occurrences(said, "the journal marks what the broker has again"), 1u) << said;
  EXPECT_EQ(rig.count("r/event"), 70u) << "an event sent twice while it could not be marked";
}

// A journal that cannot be read for a while is said once; its events and
// those held after them wait, and go in order once it can be read again.
TEST(MqttOutbox, AJournalThatCannotBeReadIsSaidOnceAndNothingGoesOutOfTurn) {
  testing::internal::CaptureStderr();
  Rig rig;
  {
    const std::lock_guard<std::mutex> lock(rig.kept.mutex);
    rig.kept.unreadable = 3;
  }
  rig.broker->up = true;
  rig.read("kept 1");
  rig.read("not kept", false);
  rig.read("kept 2");
  ASSERT_TRUE(rig.broker->waitFor([&] { return rig.eventsHeld().size() == 3; }));
  EXPECT_EQ(rig.events(), (std::vector<std::string>{"kept 1", "not kept", "kept 2"}));
  rig.publisher->close("offline", 5s);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(said, "the journal cannot be read for the broker: database disk image is malformed"), 1u)
      << said;
  EXPECT_EQ(Occurrences(said, "the journal can be read for the broker again"), 1u) << said;
}

// Retained state stands on the broker as it is now: only the last payload
// of a topic, sent again on every connection, and never lost to the
// journal taking over the events.
TEST(MqttOutbox, RetainedStateIsSentOnEveryConnection) {
  testing::internal::CaptureStderr();
  auto broker = std::make_shared<FakeBroker>();
  MqttPublisher publisher([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883", "r/status");
  publisher.setRetained("r/presence/a", "OFF");
  publisher.setRetained("r/presence/b", "OFF");
  Kept kept;
  publisher.setPendingEvents(std::make_unique<KeptView>(kept), [](const PendingEvents::Pending& p) {
    return MqttClient::Message{"r/event", p.record, false};
  });
  publisher.setRetained("r/presence/a", "ON");
  publisher.setStatus("online");
  broker->up = true;
  const auto last = [&broker](const std::string& topic) {
    std::string payload;
    for (const auto& m : broker->received) {
      if (m.topic == topic) payload = m.payload;
    }
    return payload;
  };
  ASSERT_TRUE(broker->waitFor([&] { return last("r/presence/a") == "ON" && last("r/presence/b") == "OFF"; }));
  ASSERT_TRUE(broker->waitFor([&] { return last("r/status") == "online"; }));
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    for (const auto& m : broker->received) EXPECT_FALSE(m.topic == "r/presence/a" && m.payload == "OFF");
    broker->connectionsToDrop = 1;
  }
  publisher.setRetained("r/presence/b", "ON");
  ASSERT_TRUE(broker->waitFor([&] {
    return std::count_if(broker->received.begin(), broker->received.end(),
                         [](const MqttClient::Message& m) { return m.topic == "r/presence/a"; }) >= 2 &&
           last("r/presence/b") == "ON";
  }));
  publisher.close("offline", 5s);
  testing::internal::GetCapturedStderr();
}

TEST(MqttOutbox, ABrokerThatSpeaksOnlyV311IsSaidOnce) {
  testing::internal::CaptureStderr();
  Rig rig(false);
  rig.broker->onlyV311 = true;
  rig.broker->up = true;
  {
    const std::lock_guard<std::mutex> lock(rig.broker->mutex);
    rig.broker->connectionsToDrop = 1;
  }
  rig.read("a");
  ASSERT_TRUE(rig.broker->waitFor([&] { return rig.broker->attempts >= 2; }));
  EXPECT_EQ(rig.publisher->close("offline", 5s).lost, 0u);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(said, "speaks only MQTT 3.1.1"), 1u) << said;
}

}  // namespace
