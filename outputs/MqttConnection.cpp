/*
 * Keeps the broker connection's state between attempts: a client given to opened() stands until
 * lost() or end() drops it. Both failed() and lost() take the next step of the back-off to set
 * retryAt_. Opening alone does not reset that back-off; proven() does, reached through answered()
 * or stood().
 */
#include "MqttConnection.h"

#include "Diagnostics.h"

MqttConnection::MqttConnection(Factory factory, std::string brokerName, Backoff backoff)
    : factory_(std::move(factory)), brokerName_(std::move(brokerName)), backoff_(backoff) {}

void MqttConnection::failed(const std::string& error, bool quiet) {
  if (!quiet) say(error);
  retryAt_ = Clock::now() + backoff_.next();
}

void MqttConnection::say(const std::string& what) {
  troubles_.say(what, "MQTT broker " + brokerName_ + ": " + what + "; events wait and reading goes on");
}

void MqttConnection::opened(std::unique_ptr<MqttClient> client) {
  if (!client->seesRefusals() && !onlyV311Said_) {
    onlyV311Said_ = true;
    Diagnostics::Warning("MQTT broker " + brokerName_ +
                         " speaks only MQTT 3.1.1: it acknowledges what it drops, so refusals cannot be seen there");
  }
  client_ = std::move(client);
  connectedAt_ = Clock::now();
  // Until proven() runs, the back-off keeps its place, so a broker that accepts and then drops
  // each connection is not retried from the first step every time.
  proven_ = false;
}

void MqttConnection::lost(const std::string& error) {
  say("connection lost (" + error + ")");
  client_.reset();
  retryAt_ = Clock::now() + backoff_.next();
}

void MqttConnection::answered() {
  if (!proven_) proven();
}

void MqttConnection::stood() {
  if (!proven_ && Clock::now() - connectedAt_ >= kProvingTime) proven();
}

// Needs a standing client; unlike lost(), it sets no retry time.
void MqttConnection::end() {
  client_->disconnect();
  client_.reset();
}

// Said once the connection proved itself, so that a broker that drops
// every connection at once is said once, not twice a connection.
void MqttConnection::proven() {
  proven_ = true;
  backoff_.reset();
  troubles_.clear("MQTT broker " + brokerName_ + (everConnected_ ? ": connected again" : ": connected"));
  everConnected_ = true;
}
