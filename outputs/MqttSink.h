#pragma once

#include <chrono>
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

  // Events kept in the journal that wait for the broker: those of earlier
  // runs go first, and this run's are marked there when the broker has
  // them. Set before the first event.
  void sendFrom(std::unique_ptr<PendingEvents> pending);
  // Ends the connection: what waits gets `grace` to go out, then "offline".
  // The count of events lost: never at the broker and kept nowhere.
  std::size_t finish(std::chrono::milliseconds grace = kGrace);
  static constexpr std::chrono::milliseconds kGrace{3000};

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
