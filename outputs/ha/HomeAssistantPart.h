#pragma once

#include "HomeAssistant.h"
#include "MqttPart.h"

// Home Assistant's discovery as a part of the MQTT sink: the book as it
// changes, the keys a bus lists at the start and those that come and go
// on it, handed to HomeAssistant on the sink's publisher.
class HomeAssistantPart : public MqttPart {
 public:
  // The part for the sink to make on its publisher.
  static Factory Make(HomeAssistant::Setup setup);

  HomeAssistantPart(HomeAssistant::Setup setup, MqttStanding& broker);

  void consume(const KeyEvent& event) override;
  void sourceChanged(SourceState /*state*/) override {}
  void bookChanged(Book book) override;
  void resting(const std::vector<KeyEvent>& keys) override;
  void stop() override;

 private:
  HomeAssistant homeAssistant_;
};
