/*
 * Holds what should stand on the broker and which topics are heard, and replays it over the client
 * it is handed. The setters only mark things due; the send methods hand them over and leave due
 * whatever the client answers NotNow, for a later call. newConnection() has to come before the
 * sends on a fresh client, since subscriptions and message ids belong to one connection.
 */
#include "MqttStandingState.h"

#include <algorithm>
#include <cstddef>

void MqttStandingState::setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once) {
  for (MqttClient::Message& message : once) leadingOnce_.push_back(std::move(message));
  leading_ = std::move(leading);
  leadingDue_ = true;
}

bool MqttStandingState::repeatLeading() {
  if (leading_.empty() && leadingOnce_.empty()) return false;
  leadingDue_ = true;
  return true;
}

void MqttStandingState::subscribe(std::string topic, Handler handler) {
  subscriptions_.push_back({std::move(topic), std::make_shared<const Handler>(std::move(handler))});
}

bool MqttStandingState::setRetained(std::string topic, std::string payload) {
  const auto it = retained_.find(topic);
  if (it != retained_.end() && it->second.payload == payload) return false;  // sent, or due to be
  Retained& state = retained_[std::move(topic)];
  state.payload = std::move(payload);
  state.due = true;
  return true;
}

void MqttStandingState::newConnection() {
  for (Subscription& subscription : subscriptions_) subscription.subscribed = false;
  leadingDue_ = !leading_.empty() || !leadingOnce_.empty();
  for (auto& [topic, state] : retained_) {
    state.due = true;
    // An id left from the old connection could match an unrelated answer on the new one.
    state.id = -1;
  }
}

void MqttStandingState::subscribeAll(MqttClient& client) {
  for (Subscription& subscription : subscriptions_) {
    // A subscription the client did not take stays false and is tried at the next call.
    if (!subscription.subscribed) subscription.subscribed = client.subscribe(subscription.topic);
  }
}

void MqttStandingState::sendLeading(MqttClient& client) {
  if (!leadingDue_) return;
  std::string why;
  std::size_t once = 0;
  // Only NotNow stops the loop; a refused message counts as gone. With three waiting and NotNow at
  // the second, the first is erased, two stay, and the leading ones are held back.
  for (; once < leadingOnce_.size(); ++once) {
    int id = -1;
    if (client.publish(leadingOnce_[once], &id, &why) == MqttClient::Handed::NotNow) break;
  }
  leadingOnce_.erase(leadingOnce_.begin(), leadingOnce_.begin() + static_cast<std::ptrdiff_t>(once));
  // The leading messages only after all that goes once: the last one stands.
  bool sent = leadingOnce_.empty();
  // No position is kept: after a NotNow partway, the next call sends the leading messages from the
  // first again.
  for (std::size_t i = 0; sent && i < leading_.size(); ++i) {
    int id = -1;
    sent = client.publish(leading_[i], &id, &why) != MqttClient::Handed::NotNow;
  }
  leadingDue_ = !sent;
}

bool MqttStandingState::sendRetained(MqttClient& client,
                                     const std::function<void(const std::string&, const std::string&)>& refused) {
  std::string why;
  for (auto& [topic, state] : retained_) {
    if (!state.due) continue;
    const MqttClient::Handed handed = client.publish({topic, state.payload, true}, &state.id, &why);
    // Topics already handed over are no longer due, so the next call resumes at this one.
    if (handed == MqttClient::Handed::NotNow) return false;
    state.due = false;
    if (handed == MqttClient::Handed::Refused) {
      state.id = -1;  // no answer to wait for
      refused(topic, why);
    }
  }
  return true;
}

// `*what` stays untouched when no topic waits for `id`.
void MqttStandingState::answered(int id, std::string* what) {
  for (auto& [topic, state] : retained_) {
    if (state.id != id) continue;
    state.id = -1;
    *what = topic;
  }
}

std::vector<MqttStandingState::Call> MqttStandingState::callsFor(
    const std::vector<MqttClient::Message>& received) const {
  // The calls point into `received`, which must outlive them.
  std::vector<Call> calls;
  for (const MqttClient::Message& message : received) {
    for (const Subscription& subscription : subscriptions_) {
      if (message.topic == subscription.topic) calls.emplace_back(subscription.handler, &message);
    }
  }
  return calls;
}

// A refused topic counts as settled, and so does having none.
bool MqttStandingState::retainedSettled() const {
  return std::none_of(retained_.begin(), retained_.end(),
                      [](const auto& entry) { return entry.second.due || entry.second.id >= 0; });
}
