#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Waitable.h"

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

  // What publish() did with a message.
  enum class Handed {
    Sent,     // on its way; its answer comes with takeAnswers()
    Refused,  // it can never go on this connection (too large for the broker): *why says why
    NotNow,   // the connection cannot take it now
  };

  // The broker's answer to a message it was handed (its PUBACK). With MQTT
  // 3.1.1 every answer is a taking: a broker acknowledges what it drops.
  struct Answer {
    int id = -1;
    bool taken = true;
    std::string why;  // when refused: the reason code's words, and the broker's own reason
  };

  virtual ~MqttClient() = default;

  // Connects, the TLS handshake included, and waits for the broker's
  // answer, for at most `within`, or less when `abandon` becomes ready.
  // False with *error set when it cannot reach the broker in time, the
  // broker refuses, or the attempt was abandoned.
  virtual bool connect(std::chrono::milliseconds within, Waitable abandon, std::string* error) = 0;
  // Whether the connection tells a taken message from a refused one (MQTT 5).
  virtual bool seesRefusals() const { return true; }
  // Hands a message to the connection; *id names it in takeAnswers().
  virtual Handed publish(const Message& message, int* id, std::string* why) = 0;
  // Moves traffic, waiting up to `timeout` for some, or less when `wake`
  // becomes ready (new messages to send). False with *error set once the
  // connection is lost.
  virtual bool loop(std::chrono::milliseconds timeout, Waitable wake, std::string* error) = 0;
  // The broker's answers since the last call.
  virtual std::vector<Answer> takeAnswers() = 0;
  // Asks for the messages on a topic; they come with takeReceived().
  virtual bool subscribe(const std::string& /*topic*/) { return true; }
  // The messages received since the last call.
  virtual std::vector<Message> takeReceived() { return {}; }
  // Ends the connection cleanly: the broker does not publish the will.
  virtual void disconnect() = 0;
};
