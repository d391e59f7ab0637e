#pragma once

// The publisher's inside, shared by its files: the thread's loop and
// connection (MqttPublisher.cpp), what other threads hand it and what the
// broker answers (MqttPublisherCore.cpp). Its parts, each guarded by its
// lock or the thread's own: the connection and its back-off
// (MqttConnection), the outbox (MqttOutbox, the journal as the outbox in
// MqttOutboxJournal, the refusals in MqttRefusals), the standing messages
// (MqttStandingState).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "MqttConnection.h"
#include "MqttOutbox.h"
#include "MqttOutboxJournal.h"
#include "MqttPublisher.h"
#include "MqttRefusals.h"
#include "MqttStandingState.h"
#include "WakeUp.h"

class MqttPublisher::Core {
 public:
  using Clock = std::chrono::steady_clock;

  Core(Factory factory, std::string brokerName, std::string statusTopic);
  ~Core();

  // From other threads.
  void setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once);
  void repeatLeading();
  void subscribe(std::string topic, Handler handler);
  void setRetained(std::string topic, std::string payload);
  void setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage);
  void kept(std::int64_t keptAs);
  void publish(MqttClient::Message message);
  void setStatus(std::string status);
  // Asks for the last status and the end, and waits for the thread to end:
  // within `grace`, and a second more for an attempt then abandoned.
  void close(std::string lastStatus, std::chrono::milliseconds grace);
  // After the thread ended.
  Left left();
  std::string status();

  // The thread.
  void run();

 private:
  bool connect(std::unique_lock<std::mutex>& lock);
  void sendWhatWaits(MqttClient& client);
  void sendEvents(MqttClient& client);
  void hear(std::unique_lock<std::mutex>& lock, const std::vector<MqttClient::Message>& received);
  void answer(const std::vector<MqttClient::Answer>& answers);
  // The leading messages handed to the connection count too: a part's
  // last word (a config set just before the close) still goes.
  bool drained() const {
    return !standing_.leadingDue() && outbox_.idle() && standing_.retainedSettled() &&
           (lastStatus_.empty() || lastStatusAnswered_);
  }
  bool finished() const { return closing_ && (drained() || Clock::now() >= closeBy_); }
  void sendLastStatusNow(std::unique_lock<std::mutex>& lock);
  void refused(const std::string& what, const std::string& why);
  void sayDropped();
  void wake();
  void drain();

  std::string statusTopic_;
  WakeUp sending_;    // raised when there is something to send
  WakeUp graceOver_;  // raised once the close's grace is over

  std::mutex mutex_;
  std::condition_variable wake_;
  MqttOutbox outbox_;
  MqttOutboxJournal journal_;
  MqttStandingState standing_;
  // The reader's state, said first on every connection.
  std::string status_;
  bool statusSent_ = true;
  // The last status, said once at the close.
  std::string lastStatus_;
  bool lastStatusSent_ = false;
  bool lastStatusAnswered_ = false;
  int lastStatusId_ = -1;
  bool closing_ = false;
  Clock::time_point closeBy_{};
  bool done_ = false;

  // The thread's own.
  MqttConnection connection_;
  MqttRefusals refusals_;
};
