// Late is not now: an event's record read back for its time, judged when
// it goes out, and marked late only then.
#include <gtest/gtest.h>

#include <atomic>

#include "EventRecord.h"
#include "FakeMqtt.h"
#include "Freshness.h"
#include "MqttSink.h"

namespace {

using namespace std::chrono_literals;
using Clock = KeyEvent::Clock;

TEST(Freshness, ARecordsTimeReadsBackAsTheInstantItNames) {
  // Local time with its offset, whatever the zone: the instant comes back
  // to the millisecond; anything else is no time.
  const Clock::time_point instant = Clock::time_point(1797312031123ms);
  EXPECT_EQ(RecordTime(R"({"time":")" + IsoLocalTime(instant) + R"("})"), instant);
  const struct {
    const char* record;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {R"({"time":"2026-12-15T07:20:31.123+02:00","event":"touch"})", 1797312031123},
      {R"({"time":"2026-12-15T00:20:31.123-05:00"})", 1797312031123},
      {R"({"time":"1969-12-31T23:59:59.500+00:00"})", -500},
      {R"({"time":"2026-12-15 07:20:31"})", std::nullopt},
      {R"({"time":"2026-13-15T07:20:31.123+02:00"})", std::nullopt},
      {R"({"time":17})", std::nullopt},
      {R"({"event":"touch"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto time = RecordTime(c.record);
    ASSERT_EQ(time.has_value(), c.ms.has_value()) << c.record;
    if (c.ms) {
      EXPECT_EQ(*time, Clock::time_point(std::chrono::milliseconds(*c.ms))) << c.record;
    }
  }
}

TEST(Freshness, OnlyATouchWithinItsFreshnessGoesUnmarked) {
  const Clock::time_point now = Clock::time_point(1797312031123ms);
  const Freshness freshness(10s, [now] { return now; });
  const auto record = [](Clock::time_point at) { return R"({"time":")" + IsoLocalTime(at) + R"(","id":"r-1"})"; };
  const struct {
    const char* what;
    std::string record;
    bool late;
  } cases[] = {
      {"now", record(now), false},
      {"10 s ago", record(now - 10s), false},
      {"11 s ago", record(now - 11s), true},
      {"a day ago", record(now - 24h), true},
      {"5 s ahead of the clock", record(now + 5s), false},
      {"a minute ahead of the clock", record(now + 60s), true},
      {"a time that does not read", R"({"time":"yesterday","id":"r-1"})", true},
  };
  for (const auto& c : cases) {
    const std::string out = freshness.asPublished(c.record);
    if (c.late) {
      EXPECT_EQ(out, c.record.substr(0, c.record.size() - 1) + R"(,"late":true})") << c.what;
    } else {
      EXPECT_EQ(out, c.record) << c.what;
    }
  }
}

// A touch queued while the broker is away is judged when the broker takes
// it, not when it was read: fresh when read, it goes out late after the
// broker came back 30 s on; one read then goes out fresh. The status is
// untouched.
TEST(Freshness, TheSinkJudgesAnEventWhenTheBrokerGetsIt) {
  auto broker = std::make_shared<FakeBroker>();
  const Clock::time_point start = Clock::now();
  auto offset = std::make_shared<std::atomic<std::int64_t>>(0);
  const Freshness freshness(10s, [start, offset] { return start + std::chrono::seconds(offset->load()); });
  const ReaderTopics topics{"kestrova/node/COM1"};
  MqttSink sink([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883", topics, {},
                nullptr, freshness);
  sink.sourceChanged(SourceState::Online);
  KeyEvent event = *KeyFromW1Name("01-0000016b8e22");
  event.time = start;
  event.id = "run-1";
  sink.consume(event);
  offset->store(30);
  broker->up = true;
  event.time = start + 30s;
  event.id = "run-2";
  sink.consume(event);
  ASSERT_TRUE(broker->waitFor([&] {
    return std::count_if(broker->received.begin(), broker->received.end(),
                         [&](const MqttClient::Message& m) { return m.topic == topics.event(); }) == 2;
  }));
  sink.sourceChanged(SourceState::Offline);
  EXPECT_EQ(sink.finish(2s).lost, 0u);
  const std::lock_guard<std::mutex> lock(broker->mutex);
  std::vector<std::string> events;
  for (const auto& m : broker->received) {
    if (m.topic == topics.event()) events.push_back(m.payload);
    if (m.topic == topics.status()) {
      EXPECT_EQ(m.payload.find("late"), std::string::npos);
    }
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"("id":"run-1","late":true})"), std::string::npos) << events[0];
  EXPECT_EQ(events[1].find("late"), std::string::npos) << events[1];
}

}  // namespace
