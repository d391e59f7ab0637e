#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventKeeper.h"
#include "MqttClient.h"

// Publishes events and the reader's status to a broker from a thread of its
// own, so that reading never waits for the network.
//
// Events wait, in order, until the broker acknowledges them (QoS 1); while
// the broker is away they keep waiting and go out once a new connection
// stands (tried again with a backoff from 0.5 s to 10 s). Every connection
// sends again, in order, what was not acknowledged yet. Without a journal a
// full queue drops its oldest events and says how many; with one, nothing
// is dropped: what does not fit waits in the journal and is read back.
//
// The status is retained. Every connection first says the reader's state
// ("online", "lost"), so that it stands before any event and replaces the
// "offline" a broker published as the last will of a lost connection. The
// last status ("offline") goes once, at the close, after the events that
// could still go out.
class MqttPublisher {
 public:
  using Factory = std::function<std::unique_ptr<MqttClient>()>;
  using ToMessage = std::function<MqttClient::Message(const PendingEvents::Pending&)>;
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
  // The journal's events that wait for the broker, from earlier runs and
  // this one, read on the publisher's thread and marked there when the
  // broker has them. Set before the first event.
  void setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage);

  // An event; `keptAs` its place in the journal (0: not kept).
  void publish(std::string topic, std::string payload, std::int64_t keptAs = 0);
  // A retained message in its turn among the events (a key's presence).
  void publishRetained(std::string topic, std::string payload);
  void setStatus(std::string status);
  // Sends what waits within `grace`, then the last status, then ends the
  // connection cleanly and the thread. The count of events that never
  // reached the broker and are kept nowhere: lost.
  std::size_t close(std::string lastStatus, std::chrono::milliseconds grace);

 private:
  // Everything the thread works on. Shared with the thread, so that a
  // thread still stuck in a connection attempt when the program ends never
  // outlives what it uses.
  class Core;

  std::shared_ptr<Core> core_;
  std::thread thread_;
  std::size_t lost_ = 0;
};
