#pragma once

#include <memory>
#include <string>

#include "Freshness.h"
#include "MqttClient.h"

// A connection that judges each event on `eventTopic` as it is handed to
// the broker, not when it was queued: the outbox, the journal and every
// send again after a lost connection all go through here, so an event
// that waited past its freshness goes out marked late (Freshness). All
// else passes as it is.
class LateMarking : public MqttClient {
 public:
  LateMarking(std::unique_ptr<MqttClient> inner, std::string eventTopic, Freshness freshness)
      : inner_(std::move(inner)), eventTopic_(std::move(eventTopic)), freshness_(std::move(freshness)) {}

  bool connect(std::chrono::milliseconds within, Waitable abandon, std::string* error) override {
    return inner_->connect(within, abandon, error);
  }
  bool seesRefusals() const override { return inner_->seesRefusals(); }
  Handed publish(const Message& message, int* id, std::string* why) override;
  bool loop(std::chrono::milliseconds timeout, Waitable wake, std::string* error) override {
    return inner_->loop(timeout, wake, error);
  }
  std::vector<Answer> takeAnswers() override { return inner_->takeAnswers(); }
  bool subscribe(const std::string& topic) override { return inner_->subscribe(topic); }
  std::vector<Message> takeReceived() override { return inner_->takeReceived(); }
  void disconnect() override { inner_->disconnect(); }

 private:
  std::unique_ptr<MqttClient> inner_;
  std::string eventTopic_;
  Freshness freshness_;
};
