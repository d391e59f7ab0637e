#pragma once

// The publisher's inside, shared by its two files: the thread's loop and
// connection (MqttPublisher.cpp), and what other threads hand it
// (MqttPublisherCore.cpp).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "MqttPublisher.h"
#include "MqttQueue.h"

class MqttPublisher::Core {
 public:
  using Clock = std::chrono::steady_clock;

  Core(Factory factory, std::string brokerName, std::string statusTopic);
  ~Core();

  // From other threads.
  void setAnnouncements(std::vector<MqttClient::Message> announcements, std::string trigger);
  void setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage);
  void publish(MqttClient::Message message, std::int64_t keptAs);
  void setStatus(std::string status);
  // Asks for the last status and the end, and waits for the thread to end:
  // within `grace`, and a second more for an attempt then abandoned.
  void close(std::string lastStatus, std::chrono::milliseconds grace);
  // After the thread ended: events that never reached the broker and are
  // kept nowhere else.
  std::size_t lost();
  std::string status();

  // The thread.
  void run();

 private:
  bool connect(std::unique_lock<std::mutex>& lock);
  void sendWhatWaits(MqttClient& client);
  void acknowledge(const std::vector<int>& ids, std::vector<std::int64_t>* kept);
  void refill(std::unique_lock<std::mutex>& lock);
  void markDelivered(std::unique_lock<std::mutex>& lock, const std::vector<std::int64_t>& kept);
  bool drained() const { return queue_.empty() && (lastStatus_.empty() || lastStatusAcknowledged_); }
  bool finished() const { return closing_ && (drained() || Clock::now() >= closeBy_); }
  void sendLastStatusNow(std::unique_lock<std::mutex>& lock);
  void trouble(const std::string& what);
  void proven();
  void retryLater();
  void sayDropped();
  void wake();
  void drain();

  Factory factory_;
  std::string brokerName_;
  std::string statusTopic_;
  int wakeFd_;   // an eventfd: readable when there is something to send
  int closeFd_;  // an eventfd: readable once the close's grace is over

  std::mutex mutex_;
  std::condition_variable wake_;
  MqttQueue queue_;
  std::unique_ptr<PendingEvents> pending_;  // the thread's, once set
  ToMessage toMessage_;
  std::vector<MqttClient::Message> announcements_;
  std::string trigger_;
  bool announcementsDue_ = false;
  bool subscribed_ = false;  // to the trigger, on this connection
  // The reader's state, said first on every connection.
  std::string status_;
  bool statusSent_ = true;
  int statusId_ = -1;
  // The last status, said once at the close.
  std::string lastStatus_;
  bool lastStatusSent_ = false;
  bool lastStatusAcknowledged_ = false;
  int lastStatusId_ = -1;
  bool closing_ = false;
  Clock::time_point closeBy_{};
  bool done_ = false;

  // The thread's own.
  std::unique_ptr<MqttClient> client_;
  Clock::time_point connectedAt_{};
  bool proven_ = false;         // the connection got an acknowledgement or stood
  bool everConnected_ = false;  // some connection proved itself
  Clock::time_point retryAt_{};
  std::chrono::milliseconds backoff_;
  std::string troubleSaid_;
};
