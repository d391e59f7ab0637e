#pragma once

#include <chrono>
#include <string>
#include <vector>

// One connection to an MQTT broker, as the publisher needs it. Used from one
// thread only. A new one is made for every connection, so nothing an
// earlier connection had in flight is sent twice by the library.
class MqttClient {
 public:
  struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;  // always QoS 1
  };

  virtual ~MqttClient() = default;

  // Connects, the TLS handshake included, and waits for the broker's
  // answer, for at most `within`, or less when `abandonFd` becomes readable.
  // False with *error set when it cannot reach the broker in time, the
  // broker refuses, or the attempt was abandoned.
  virtual bool connect(std::chrono::milliseconds within, int abandonFd, std::string* error) = 0;
  // Hands a message to the connection; *id names it in Acknowledged().
  virtual bool publish(const Message& message, int* id) = 0;
  // Moves traffic, waiting up to `timeout` for some, or less when `wakeFd`
  // becomes readable (new messages to send). False with *error set once the
  // connection is lost.
  virtual bool loop(std::chrono::milliseconds timeout, int wakeFd, std::string* error) = 0;
  // The ids the broker acknowledged since the last call.
  virtual std::vector<int> takeAcknowledged() = 0;
  // Asks for the messages on a topic; they come with takeReceived().
  virtual bool subscribe(const std::string& /*topic*/) { return true; }
  // The messages received since the last call.
  virtual std::vector<Message> takeReceived() { return {}; }
  // Ends the connection cleanly: the broker does not publish the will.
  virtual void disconnect() = 0;
};
