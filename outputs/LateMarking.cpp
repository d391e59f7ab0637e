/*
 * Runs payloads on the event topic through freshness_ at hand-over, except retained ones, which
 * pass unchanged.
 */
#include "LateMarking.h"

MqttClient::Handed LateMarking::publish(const Message& message, int* id, std::string* why) {
  if (message.topic != eventTopic_ || message.retain) return inner_->publish(message, id, why);
  return inner_->publish({message.topic, freshness_.asPublished(message.payload), false}, id, why);
}
