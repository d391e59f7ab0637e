#pragma once

#include <string>

#include "MqttClient.h"
#include "MqttUrl.h"

struct mosquitto;

// MqttClient on libmosquitto, driven by the caller's thread (no thread of
// the library's own). It speaks MQTT 5, whose acknowledgements say whether
// the broker took a message, and MQTT 3.1.1 with a broker that refuses 5.
// The will (the status topic's "offline", retained) is set before every
// connection.
class MosquittoClient : public MqttClient {
 public:
  MosquittoClient(const MqttUrl& url, MqttAccess access, std::string clientId, Message will);
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  bool connect(std::chrono::milliseconds within, Waitable abandon, std::string* error) override;
  bool seesRefusals() const override { return version5_; }
  Handed publish(const Message& message, int* id, std::string* why) override;
  bool loop(std::chrono::milliseconds timeout, Waitable wake, std::string* error) override;
  std::vector<Answer> takeAnswers() override;
  bool subscribe(const std::string& topic) override;
  std::vector<Message> takeReceived() override;
  void disconnect() override;

 private:
  // A new library client for one protocol version, its callbacks set.
  void make(int version);
  // One attempt at a connection within the deadline.
  bool attempt(std::chrono::steady_clock::time_point deadline, Waitable abandon, std::string* error);
  static void onConnect(struct mosquitto*, void* self, int rc, int flags, const struct mqtt5__property* props);
  static void onPublish(struct mosquitto*, void* self, int id, int reason, const struct mqtt5__property* props);
  static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
  static void onDisconnect(struct mosquitto*, void* self, int rc);
  static void onLog(struct mosquitto*, void* self, int level, const char* text);
  // Asks the broker for nothing larger than largestReceived_ and a topic.
  bool limitPacketSize();
  // The library's words for rc, with OpenSSL's reason after a TLS error.
  std::string why(int rc) const;

  MqttUrl url_;
  MqttAccess access_;
  Message will_;
  std::string clientId_;
  struct mosquitto* mosq_ = nullptr;
  bool version5_ = true;
  int connack_ = -1;  // the broker's answer, -1 until it came
  bool connected_ = false;
  std::vector<Answer> answers_;
  std::vector<Message> received_;
  std::size_t largestReceived_ = 1024;
  std::size_t mostReceived_ = 100;

 public:
  // Received messages longer than this are let go (1 KiB unless set); with
  // MQTT 5 the broker is asked for no packet longer than this and
  // kPacketOverhead (the topic and the header), and keeps larger ones.
  static constexpr std::size_t kPacketOverhead = 64 * 1024;
  void setLargestReceived(std::size_t bytes) { largestReceived_ = bytes; }
  // Received messages past this many between two takeReceived() are let
  // go (100 unless set): a turn of the loop may read all that waits in the
  // socket.
  void setMostReceived(std::size_t count) { mostReceived_ = count; }
  std::string tlsReason_;  // OpenSSL's last complaint, e.g. "certificate verify failed"
};
