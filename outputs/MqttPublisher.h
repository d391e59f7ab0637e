#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

  // Retained messages sent on every connection, before the status, and
  // again whenever `trigger` (a topic it subscribes to) says "online": how
  // Home Assistant's discovery asks for its configurations. Set before the
  // first event.
  void setAnnouncements(std::vector<MqttClient::Message> announcements, std::string trigger);

  void publish(std::string topic, std::string payload);
  void setStatus(std::string status);
  // Sets the last status (the source's "offline"), sends what waits within
  // `grace`, then ends the connection cleanly and the thread.
  void close(std::string lastStatus, std::chrono::milliseconds grace);

 private:
  // Everything the thread works on. Shared with the thread, so that a
  // thread still stuck in a connection attempt when the program ends never
  // outlives what it uses.
  class Core;

  std::shared_ptr<Core> core_;
  std::thread thread_;
};
