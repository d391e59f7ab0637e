/*
 * Adapts the MQTT sink's part interface to one HomeAssistant object, reducing key events to key
 * names and passing books and the stop straight through.
 */
#include "HomeAssistantPart.h"

#include <set>
#include <string>
#include <utility>

MqttPart::Factory HomeAssistantPart::Make(HomeAssistant::Setup setup) {
  // The capture is const here, so each call copies the setup and the factory can make more than
  // one part.
  return [setup = std::move(setup)](MqttStanding& broker) -> std::unique_ptr<MqttPart> {
    return std::make_unique<HomeAssistantPart>(setup, broker);
  };
}

HomeAssistantPart::HomeAssistantPart(HomeAssistant::Setup setup, MqttStanding& broker)
    : homeAssistant_(std::move(setup), broker) {}

void HomeAssistantPart::consume(const KeyEvent& event) {
  // The door's own events carry no key: nothing of a bus's presence.
  const bool key = event.kind == EventKind::Touch || event.kind == EventKind::Removal;
  if (key) homeAssistant_.keyOnBus(W1Name(event), event.kind == EventKind::Touch);
}

void HomeAssistantPart::bookChanged(Book book) {
  homeAssistant_.bookChanged(std::move(book));
}

void HomeAssistantPart::resting(const std::vector<KeyEvent>& keys) {
  std::set<std::string> present;
  // An empty list is handed on too: it marks the bus as listed.
  for (const KeyEvent& key : keys) present.insert(W1Name(key));
  homeAssistant_.busListed(std::move(present));
}

void HomeAssistantPart::stop() {
  homeAssistant_.stop();
}
