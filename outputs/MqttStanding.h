#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MqttClient.h"

// What a part of the program keeps standing on the broker through the
// publisher, and what it hears there. The publisher is the one
// implementation; a test hands in its own to hold or watch a part.
class MqttStanding {
 public:
  using Handler = std::function<void(const MqttClient::Message&)>;

  virtual ~MqttStanding() = default;

  // Retained messages that lead every connection, ahead of everything
  // else. `once` go ahead of them the next time they go, and never again
  // (what is to be said once and then left out); those of earlier calls
  // not yet sent go first.
  virtual void setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once = {}) = 0;
  // The leading messages go again: at once, or with the next connection.
  virtual void repeatLeading() = 0;
  // A retained topic's payload that stands for this reader's state: sent
  // on every connection, and at once when it changes; only the last
  // payload of a topic counts.
  virtual void setRetained(std::string topic, std::string payload) = 0;
  // `topic` (a topic, no filter) is subscribed to on every connection, and each message that
  // comes on it is handed to `handler` on the publisher's thread, with no
  // lock of the publisher held: it may call the publisher, and must not
  // wait for long.
  virtual void subscribe(std::string topic, Handler handler) = 0;
};
