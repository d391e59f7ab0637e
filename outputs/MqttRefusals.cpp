#include "MqttRefusals.h"

MqttRefusals::MqttRefusals(std::string brokerName, Backoff backoff)
    : brokerName_(std::move(brokerName)), backoff_(backoff) {}

void MqttRefusals::say(const std::string& what, const std::string& why, bool journal) {
  said_.say(why, "MQTT broker " + brokerName_ + " refused " + what + ": " + why + "; refused events wait" +
                     (journal ? " in the journal" : "") + " and are tried again");
}

void MqttRefusals::eventRefused(const std::string& why, bool journal, bool retry) {
  eventsRefused_ = true;
  say("an event", why, journal);
  if (retry) pending_ = true;
}

void MqttRefusals::eventTaken(std::size_t left) {
  if (!eventsRefused_ || left != 0) return;
  // Once for each time events were refused: a retry scheduled by the last
  // refusals, after this, grows the back-off again but says nothing.
  eventsRefused_ = false;
  backoff_.reset();
  said_.clear("MQTT broker " + brokerName_ + " takes the events it refused");
}

// Once everything has gone and been answered, so that each try reaches
// every refused event and the events after them, and a broker that refuses
// them all gets one pass of them per back-off, no more.
void MqttRefusals::schedule(bool idle) {
  if (!pending_ || retryAt_ != Clock::time_point{} || !idle) return;
  pending_ = false;
  retryAt_ = Clock::now() + backoff_.next();
}

void MqttRefusals::newConnection() {
  retryAt_ = Clock::time_point{};
  pending_ = false;
}

bool MqttRefusals::retryDue() {
  if (retryAt_ == Clock::time_point{} || Clock::now() < retryAt_) return false;
  retryAt_ = Clock::time_point{};
  return true;
}
