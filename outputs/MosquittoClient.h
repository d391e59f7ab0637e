#pragma once

#include <string>

#include "MqttClient.h"
#include "MqttUrl.h"

struct mosquitto;

// MqttClient on libmosquitto, MQTT 3.1.1, driven by the caller's thread
// (no thread of the library's own). The will (the status topic's "offline",
// retained) is set before every connection.
class MosquittoClient : public MqttClient {
 public:
  MosquittoClient(const MqttUrl& url, MqttAccess access, std::string clientId, Message will);
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  bool connect(std::chrono::milliseconds within, int abandonFd, std::string* error) override;
  bool publish(const Message& message, int* id) override;
  bool loop(std::chrono::milliseconds timeout, int wakeFd, std::string* error) override;
  std::vector<int> takeAcknowledged() override;
  bool subscribe(const std::string& topic) override;
  std::vector<Message> takeReceived() override;
  void disconnect() override;

 private:
  static void onConnect(struct mosquitto*, void* self, int rc);
  static void onPublish(struct mosquitto*, void* self, int id);
  static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
  static void onDisconnect(struct mosquitto*, void* self, int rc);
  static void onLog(struct mosquitto*, void* self, int level, const char* text);
  // The library's words for rc, with OpenSSL's reason after a TLS error.
  std::string why(int rc) const;

  MqttUrl url_;
  MqttAccess access_;
  Message will_;
  struct mosquitto* mosq_ = nullptr;
  int connack_ = -1;  // the broker's answer, -1 until it came
  bool connected_ = false;
  std::vector<int> acknowledged_;
  std::vector<Message> received_;
  std::string tlsReason_;  // OpenSSL's last complaint, e.g. "certificate verify failed"
};
