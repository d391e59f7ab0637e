#pragma once

// A broker in memory for the publisher's tests: it can be away, refuse,
// drop connections, never answer, and it records what it received.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MqttClient.h"
#include "Waitable.h"

struct FakeBroker {
  std::atomic<bool> up{false};
  std::atomic<bool> dropsEveryConnection{false};
  int connectionsToDrop = 0;  // the next this many connections go at their first loop
  std::atomic<bool> neverAnswers{false};
  int silentFrom = 1;  // with neverAnswers: the first attempt that hangs; those before are refused
  int attempts = 0;
  bool abandoned = false;
  std::vector<std::string> subscriptions;
  std::vector<MqttClient::Message> inbox;  // delivered at the next loop
  std::mutex mutex;
  std::condition_variable changed;
  int refused = 0;  // connection attempts turned away
  std::vector<MqttClient::Message> received;
  int cleanDisconnects = 0;
  // Answers a message with a refusal, its reason, when this gives one.
  std::function<std::string(const MqttClient::Message&)> refuses;
  bool onlyV311 = false;  // answers take everything, refusals unseen
  // Each loop sleeps its whole slice unless woken, as a socket's wait does;
  // `asleep` counts the long sleeps begun, `sleptOut` those that ran out.
  std::atomic<bool> sleepsWholeSlice{false};
  int asleep = 0;
  int sleptOut = 0;

  // Waits until `done` holds, under the broker's lock; false after 30 s.
  template <typename Done>
  bool waitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), done);
  }
};

class FakeClient : public MqttClient {
 public:
  explicit FakeClient(std::shared_ptr<FakeBroker> broker) : broker_(std::move(broker)) {}
  bool connect(std::chrono::milliseconds within, Waitable abandon, std::string* error) override {
    if (broker_->neverAnswers) {
      {
        const std::lock_guard<std::mutex> lock(broker_->mutex);
        ++broker_->attempts;
        broker_->changed.notify_all();
        if (broker_->attempts < broker_->silentFrom) {
          *error = "Connection refused";
          return false;
        }
      }
      const bool abandoned = WaitForAny({abandon}, within) == 0;
      const std::lock_guard<std::mutex> lock(broker_->mutex);
      broker_->abandoned = abandoned;
      *error = "no answer from the broker";
      return false;
    }
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    ++broker_->attempts;
    broker_->changed.notify_all();
    // Read once: a test brings the broker up while an attempt may be under
    // way, and an attempt is either refused or taken, never both.
    const bool up = broker_->up;
    if (!up) {
      *error = "Connection refused";
      ++broker_->refused;
      broker_->changed.notify_all();
    }
    return up;
  }
  bool seesRefusals() const override { return !broker_->onlyV311; }
  Handed publish(const Message& message, int* id, std::string*) override {
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    *id = ++lastId_;
    const std::string why = broker_->refuses ? broker_->refuses(message) : std::string();
    if (why.empty() || broker_->onlyV311) broker_->received.push_back(message);
    broker_->changed.notify_all();
    unacknowledged_.push_back({*id, why.empty() || broker_->onlyV311, why});
    return Handed::Sent;
  }
  bool loop(std::chrono::milliseconds timeout, Waitable wake, std::string* error) override {
    bool drop = broker_->dropsEveryConnection;
    {
      const std::lock_guard<std::mutex> lock(broker_->mutex);
      if (!dropped_ && broker_->connectionsToDrop > 0) {
        --broker_->connectionsToDrop;
        drop = dropped_ = true;
      }
    }
    if (drop) {
      unacknowledged_.clear();  // gone with the connection
      *error = "the broker closed the connection";
      return false;
    }
    if (broker_->sleepsWholeSlice && timeout >= std::chrono::seconds(1)) {
      {
        const std::lock_guard<std::mutex> lock(broker_->mutex);
        ++broker_->asleep;
        broker_->changed.notify_all();
      }
      const bool woken = WaitForAny({wake}, timeout) == 0;
      const std::lock_guard<std::mutex> lock(broker_->mutex);
      if (!woken) ++broker_->sleptOut;
      return true;
    }
    WaitForAny({wake}, std::min<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(10)));
    return true;
  }
  bool subscribe(const std::string& topic) override {
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    broker_->subscriptions.push_back(topic);
    return true;
  }
  std::vector<Message> takeReceived() override {
    const std::lock_guard<std::mutex> lock(broker_->mutex);
    std::vector<Message> messages;
    messages.swap(broker_->inbox);
    return messages;
  }
  std::vector<Answer> takeAnswers() override {
    std::vector<Answer> answers;
    answers.swap(unacknowledged_);
    return answers;
  }
  void disconnect() override { ++broker_->cleanDisconnects; }

 private:
  std::shared_ptr<FakeBroker> broker_;
  std::vector<Answer> unacknowledged_;
  int lastId_ = 0;
  bool dropped_ = false;
};
