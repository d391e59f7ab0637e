#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EventSink.h"
#include "HaDiscovery.h"
#include "MqttPublisher.h"
#include "MqttUrl.h"

// Events to an MQTT broker: each as its JSON record on PREFIX/PORT/event
// (QoS 1, not retained), the source's state retained on PREFIX/PORT/status
// ("online", "lost", "offline"), "offline" also as the connection's will.
class MqttSink : public EventSink {
 public:
  // `port` is the source's name in topics ("COM1", "owserver", "w1").
  // With `ha`, Home Assistant's discovery for this reader too.
  MqttSink(const MqttUrl& url, const MqttAccess& access, const std::string& port,
           const std::optional<HaDiscovery>& ha = std::nullopt);
  // For tests: the client comes from `factory`.
  MqttSink(const MqttUrl& url, const std::string& port, MqttPublisher::Factory factory,
           const std::optional<HaDiscovery>& ha = std::nullopt);
  ~MqttSink() override;

  void consume(const KeyEvent& event) override;
  void sourceChanged(SourceState state) override;

  static std::string statusTopic(const MqttUrl& url, const std::string& port);
  // What the status topic says for each state.
  static const char* statusPayload(SourceState state);

 private:
  std::string eventTopic(const std::string& port) const { return prefix_ + "/" + port + "/event"; }

  std::string prefix_;
  std::unique_ptr<MqttPublisher> publisher_;
};
