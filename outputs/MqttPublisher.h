#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Backoff.h"
#include "EventKeeper.h"
#include "MqttClient.h"
#include "MqttStanding.h"

// Publishes events and the reader's status to a broker from a thread of its
// own, so that reading never waits for the network.
//
// Events go out in the order they were read and wait until the broker took
// them (QoS 1; with MQTT 5 the acknowledgement says whether it took or
// refused). While the broker is away they keep waiting and go out once a
// new connection stands (tried again with a backoff from 0.5 s to 10 s).
// Every connection sends again, in order, what was not taken. Without a
// journal the events wait in memory, and a full queue drops its oldest and
// says how many. With one, the journal is the outbox: the kept events are
// read from it in order and marked there once taken; only events it could
// not keep wait in memory, in their turn among them.
//
// An event the broker refuses (not authorized, too large, ...) waits, and
// the events after it go on; each reason is said once. The refused events
// are tried again on the same connection, in their order, a back-off (0.5 s
// doubling to 4 s) after the try that refused them ended, and at once on a
// new connection; not while closing.
//
// What stands on the broker as this reader's state is sent again on every
// connection, never queued with the events: first the leading messages
// (what a part keeps standing there, set through MqttStanding), then the
// reader's state ("online", "lost"), so that it replaces the "offline"
// a broker published as the last will of a lost connection, then the
// retained state (a key's presence). The last status ("offline") goes
// once, at the close, after the events that could still go out.
class MqttPublisher : public MqttStanding {
 public:
  using Factory = std::function<std::unique_ptr<MqttClient>()>;
  using ToMessage = std::function<MqttClient::Message(const PendingEvents::Pending&)>;
  static constexpr std::size_t kMaxWaiting = 10000;
  // The waits before a broker that is away is tried again, and before the
  // events it refused go again.
  static Backoff BrokerBackoff();
  static Backoff RefusalBackoff();

  // What a close leaves behind.
  struct Left {
    std::size_t lost = 0;     // events held in memory that never reached the broker
    std::size_t refused = 0;  // events whose last answer from the broker was a refusal
  };

  MqttPublisher(Factory factory, std::string brokerName, std::string statusTopic);
  ~MqttPublisher() override;
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  void setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once = {}) override;
  void repeatLeading() override;
  void subscribe(std::string topic, Handler handler) override;
  void setRetained(std::string topic, std::string payload) override;
  // The journal as the outbox: its events that wait for the broker, from
  // earlier runs and this one, read on the publisher's thread and marked
  // there when the broker has them. Set before the first event.
  void setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage);

  // An event the journal kept at `keptAs`: it is read from there in its turn.
  void kept(std::int64_t keptAs);
  // An event held in memory: without a journal, or one it could not keep.
  void publish(std::string topic, std::string payload);
  // A retained message held in memory in its turn among the events.
  void publishRetained(std::string topic, std::string payload);
  void setStatus(std::string status);
  // Sends what waits within `grace`, then the last status, then ends the
  // connection cleanly and the thread.
  Left close(std::string lastStatus, std::chrono::milliseconds grace);

 private:
  // Everything the thread works on. Shared with the thread, so that a
  // thread still stuck in a connection attempt when the program ends never
  // outlives what it uses.
  class Core;

  std::shared_ptr<Core> core_;
  std::thread thread_;
  Left left_;
};
