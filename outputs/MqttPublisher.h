#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MqttClient.h"

// Publishes events and the reader's status to a broker from a thread of its
// own, so that reading never waits for the network.
//
// Events wait in a bounded queue, in order, until the broker acknowledges
// them (QoS 1); while the broker is away they keep waiting and go out once
// a new connection stands (tried again with a backoff from 0.5 s to 10 s).
// Every connection sends again, in order, what was not acknowledged yet. A
// full queue drops its oldest events and says how many. The status is
// retained and sent again on every connection.
class MqttPublisher {
 public:
  using Factory = std::function<std::unique_ptr<MqttClient>()>;
  static constexpr std::size_t kMaxWaiting = 10000;

  MqttPublisher(Factory factory, std::string brokerName, std::string statusTopic);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  void Publish(std::string topic, std::string payload);
  void SetStatus(std::string status);
  // Sets the status "offline", sends what waits within `grace`, then ends
  // the connection cleanly and the thread.
  void Close(std::chrono::milliseconds grace);

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::uint64_t seq;
    MqttClient::Message message;
    bool sent = false;
  };

  void Run();
  bool Connect(std::unique_lock<std::mutex>& lock);
  void SendWhatWaits(MqttClient& client);
  void Acknowledge(const std::vector<int>& ids);
  bool Drained() const;
  void Trouble(const std::string& what);
  void Wake();
  void Drain();

  Factory factory_;
  std::string brokerName_;
  std::string statusTopic_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  std::uint64_t nextSeq_ = 0;
  std::map<int, std::uint64_t> inFlight_;  // message id -> seq
  std::string status_;
  bool statusSent_ = true;
  int statusId_ = -1;
  bool statusAcknowledged_ = true;
  std::size_t dropped_ = 0;
  Clock::time_point droppedSaid_{};
  bool closing_ = false;
  Clock::time_point closeBy_{};
  bool done_ = false;

  std::unique_ptr<MqttClient> client_;  // the thread's own
  Clock::time_point retryAt_{};
  std::chrono::milliseconds backoff_{500};
  std::string troubleSaid_;
  int wakeFd_ = -1;  // an eventfd: readable when there is something to send
  std::thread thread_;
};
