#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Backoff.h"
#include "MqttClient.h"
#include "SaidOnce.h"

// The publisher's connection to the broker, the thread's own: the client
// that stands, when it proved itself, and the back-off of the attempts.
// Its troubles are said once, until a connection proves itself (an
// acknowledgement, or standing for kProvingTime), which starts the
// back-off again from its first step.
class MqttConnection {
 public:
  using Clock = std::chrono::steady_clock;
  using Factory = std::function<std::unique_ptr<MqttClient>()>;
  static constexpr std::chrono::seconds kProvingTime{10};

  MqttConnection(Factory factory, std::string brokerName, Backoff backoff);

  // The connection that stands, or null.
  MqttClient* client() const { return client_.get(); }
  // When the next attempt is due.
  Clock::time_point retryAt() const { return retryAt_; }
  // A client for the next attempt, to connect with no lock held.
  std::unique_ptr<MqttClient> make() const { return factory_(); }
  // The attempt failed: said unless `quiet`; the next one waits the back-off.
  void failed(const std::string& error, bool quiet);
  // The attempt stood: `client` is the connection, yet to prove itself.
  void opened(std::unique_ptr<MqttClient> client);
  // The connection went: said, and the next attempt waits the back-off.
  void lost(const std::string& error);
  // The broker answered something on it.
  void answered();
  // The connection is still up after a turn of its loop.
  void stood();
  // The end: the connection ends cleanly.
  void end();

 private:
  void say(const std::string& what);
  void proven();

  Factory factory_;
  std::string brokerName_;
  std::unique_ptr<MqttClient> client_;
  Clock::time_point connectedAt_{};
  bool proven_ = false;         // the connection got an acknowledgement or stood
  bool everConnected_ = false;  // some connection proved itself
  Clock::time_point retryAt_{};
  Backoff backoff_;
  SaidOnce troubles_;  // the connection's, until one proves itself
  bool onlyV311Said_ = false;
};
