// The door's verdicts and events on the broker: each event's payload
// carries its access and reason where a door judged it, and the door's own
// events go out as events of their kind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FakeMqtt.h"
#include "KeyEvent.h"
#include "MqttSink.h"

namespace {

using namespace std::chrono_literals;

TEST(MqttDoor, EventsCarryTheVerdictAndTheDoorsOwnEventsGoOutAsTheirKind) {
  auto broker = std::make_shared<FakeBroker>();
  broker->up = true;
  const ReaderTopics topics{"kestrova/node/COM1"};
  {
    MqttSink sink([broker] { return std::make_unique<FakeClient>(broker); }, "mqtt://fake:1883", topics,
                  {}, nullptr);
    sink.sourceChanged(SourceState::Online);
    KeyEvent denied = *KeyFromW1Name("01-0000016b8e22");
    denied.access = AccessVerdict{Access::Denied, AccessReason::Expired};
    KeyEvent plain = *KeyFromW1Name("01-0000016b8e22");
    KeyEvent held;
    held.kind = EventKind::HeldOpen;
    for (const KeyEvent& event : {denied, plain, held}) sink.consume(event);
    sink.sourceChanged(SourceState::Offline);
    EXPECT_EQ(sink.finish(5s).lost, 0u);
  }
  std::vector<std::string> heard;
  {
    const std::lock_guard<std::mutex> lock(broker->mutex);
    for (const auto& m : broker->received) {
      if (m.topic != topics.event()) continue;
      const auto record = nlohmann::json::parse(m.payload);
      heard.push_back(record["event"].get<std::string>() + " " + record.value("access", "-") + " " +
                      (record.contains("reason") ? record["reason"].dump() : "-"));
    }
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"touch denied \"expired\"", "touch - -", "held_open - -"}));
}

}  // namespace
