#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MqttClient.h"
#include "MqttStanding.h"

// What the publisher keeps standing on the broker for the parts
// (MqttStanding): the leading retained messages and those to go once ahead
// of them, the retained topics' state, the subscriptions. It sends only
// through the client it is handed; the publisher's lock guards it.
class MqttStandingState {
 public:
  using Handler = MqttStanding::Handler;
  // A message's handler and the message, to be called with the lock let go.
  using Call = std::pair<std::shared_ptr<const Handler>, const MqttClient::Message*>;

  // From other threads. False: nothing new to send.
  void setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once);
  bool repeatLeading();
  void subscribe(std::string topic, Handler handler);
  bool setRetained(std::string topic, std::string payload);

  // A new connection: all of it goes again.
  void newConnection();
  // On the connection: the subscriptions not taken yet.
  void subscribeAll(MqttClient& client);
  // The leading messages, once those to go once went; still due when the
  // client takes no more now.
  void sendLeading(MqttClient& client);
  // The retained state due: false when the client takes no more now.
  // `refused` hears each topic the client refused at once, and why.
  bool sendRetained(MqttClient& client, const std::function<void(const std::string&, const std::string&)>& refused);
  // The broker answered message `id`: *what names the retained topic it was.
  void answered(int id, std::string* what);
  // The handlers of the messages that came.
  std::vector<Call> callsFor(const std::vector<MqttClient::Message>& received) const;

  bool leadingDue() const { return leadingDue_; }
  // No retained topic due or in flight.
  bool retainedSettled() const;

 private:
  // A retained topic's state on the broker: due to be sent, or in flight.
  struct Retained {
    std::string payload;
    bool due = true;
    int id = -1;  // in flight as this message, or -1
  };
  struct Subscription {
    std::string topic;
    std::shared_ptr<const Handler> handler;
    bool subscribed = false;  // on this connection
  };

  std::vector<MqttClient::Message> leading_;
  std::vector<MqttClient::Message> leadingOnce_;  // ahead of the leading ones, the next time only
  bool leadingDue_ = false;
  std::vector<Subscription> subscriptions_;
  std::map<std::string, Retained> retained_;
};
