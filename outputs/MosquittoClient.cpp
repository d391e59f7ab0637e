#include "MosquittoClient.h"

#include <mosquitto.h>

#include <mqtt_protocol.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Net.h"
#include "SocketWait.h"

namespace {

constexpr int kKeepAliveSeconds = 30;
// The system's certificate authorities, for mqtts:// without a CA file.
constexpr char kCaPath[] = "/etc/ssl/certs";

// The errno values that end a connection under way: the broker's host
// refused it or cannot be reached.
bool RefusalErrno(int code) {
  return code == ECONNREFUSED || code == ECONNRESET || code == ETIMEDOUT || code == EHOSTUNREACH ||
         code == ENETUNREACH;
}

}  // namespace

std::string MosquittoClient::why(int rc) const {
  if (rc == MOSQ_ERR_ERRNO) return Net::ErrnoText(errno);
  // Its own words ("The connection was lost") would follow our "connection
  // lost": say what happened instead.
  if (rc == MOSQ_ERR_CONN_LOST) return "the broker closed the connection";
  std::string why = mosquitto_strerror(rc);
  if (!why.empty() && why.back() == '.') why.pop_back();
  if (rc == MOSQ_ERR_TLS && !tlsReason_.empty()) why += ": " + tlsReason_;
  return why;
}

// libmosquitto says why a TLS handshake failed only in its log, as
// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed";
// the words after the last colon go into the error message.
void MosquittoClient::onLog(struct mosquitto*, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || std::strncmp(text, "OpenSSL Error", 13) != 0) return;
  const char* reason = std::strrchr(text, ':');
  static_cast<MosquittoClient*>(self)->tlsReason_ = reason != nullptr ? reason + 1 : text;
}

MosquittoClient::MosquittoClient(const MqttUrl& url, MqttAccess access, std::string clientId,
                                 Message will)
    : url_(url), access_(std::move(access)), will_(std::move(will)), clientId_(std::move(clientId)) {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
  make(MQTT_PROTOCOL_V5);
}

void MosquittoClient::make(int version) {
  if (mosq_) mosquitto_destroy(mosq_);
  connack_ = -1;
  connected_ = false;
  version5_ = version == MQTT_PROTOCOL_V5;
  mosq_ = mosquitto_new(clientId_.c_str(), true, this);
  if (mosq_ == nullptr) return;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, version);
  mosquitto_connect_v5_callback_set(mosq_, &MosquittoClient::onConnect);
  mosquitto_publish_v5_callback_set(mosq_, &MosquittoClient::onPublish);
  mosquitto_message_callback_set(mosq_, &MosquittoClient::onMessage);
  mosquitto_disconnect_callback_set(mosq_, &MosquittoClient::onDisconnect);
  mosquitto_log_callback_set(mosq_, &MosquittoClient::onLog);
}

MosquittoClient::~MosquittoClient() {
  if (mosq_) mosquitto_destroy(mosq_);
}

void MosquittoClient::onConnect(struct mosquitto*, void* self, int rc, int, const mosquitto_property*) {
  auto* client = static_cast<MosquittoClient*>(self);
  client->connack_ = rc;
  client->connected_ = rc == 0;
}

void MosquittoClient::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
  // Only what we asked for comes, and only short texts are of use; a
  // flood of them is bounded.
  auto* client = static_cast<MosquittoClient*>(self);
  auto& received = client->received_;
  if (received.size() >= client->mostReceived_ || static_cast<std::size_t>(message->payloadlen) > client->largestReceived_) return;
  received.push_back({message->topic, std::string(static_cast<const char*>(message->payload),
                                                  static_cast<std::size_t>(message->payloadlen)),
                      message->retain});
}

// MQTT 5's acknowledgement says whether the broker took the message: a
// reason code from 0x80 up is a refusal (not authorized, packet too large,
// quota exceeded, ...), with the broker's own words where it gives them.
void MosquittoClient::onPublish(struct mosquitto*, void* self, int id, int reason, const mosquitto_property* props) {
  Answer answer{id, reason < 0x80, {}};
  if (!answer.taken) {
    answer.why = mosquitto_reason_string(reason);
    if (!answer.why.empty()) answer.why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(answer.why[0])));
    char* text = nullptr;
    if (mosquitto_property_read_string(props, MQTT_PROP_REASON_STRING, &text, false) != nullptr && text != nullptr) {
      answer.why += std::string(": ") + text;
    }
    std::free(text);
  }
  static_cast<MosquittoClient*>(self)->answers_.push_back(std::move(answer));
}

void MosquittoClient::onDisconnect(struct mosquitto*, void* self, int) {
  static_cast<MosquittoClient*>(self)->connected_ = false;
}

// MQTT 5's Maximum Packet Size in the CONNECT: the broker sends nothing
// larger (it drops it for this client), so a retained megabyte published
// by anyone never reaches this process's memory. libmosquitto keeps the
// CONNECT's properties only through mosquitto_connect_bind_v5, which would
// connect at once and block; given a keep-alive it refuses, it keeps the
// properties and returns before connecting, and the asynchronous connect
// below sends them.
bool MosquittoClient::limitPacketSize() {
  mosquitto_property* properties = nullptr;
  const auto largest = static_cast<std::uint32_t>(largestReceived_ + kPacketOverhead);
  if (mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, largest) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  const int rc = mosquitto_connect_bind_v5(mosq_, url_.host.c_str(), url_.port, 1, nullptr, properties);
  mosquitto_property_free_all(&properties);
  return rc == MOSQ_ERR_INVAL;
}

bool MosquittoClient::connect(std::chrono::milliseconds within, Waitable abandon, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  if (attempt(deadline, abandon, error)) return true;
  // A broker that speaks only MQTT 3.1.1 refuses version 5 in its answer:
  // it is asked again in 3.1.1, within the same deadline.
  if (!version5_ || (connack_ != MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && connack_ != CONNACK_REFUSED_PROTOCOL_VERSION)) {
    return false;
  }
  make(MQTT_PROTOCOL_V311);
  return attempt(deadline, abandon, error);
}

bool MosquittoClient::attempt(std::chrono::steady_clock::time_point deadline, Waitable abandon, std::string* error) {
  if (mosq_ == nullptr) {
    *error = "cannot make an MQTT client";
    return false;
  }
  if (!url_.user.empty() &&
      mosquitto_username_pw_set(mosq_, url_.user.c_str(),
                                access_.password.empty() ? nullptr : access_.password.c_str()) !=
          MOSQ_ERR_SUCCESS) {
    *error = "cannot set the user name";
    return false;
  }
  if (url_.tls) {
    // The broker's certificate must chain to a trusted authority and name
    // the host; libmosquitto checks both unless told otherwise, and we never
    // tell it otherwise.
    const bool ownCa = !access_.caFile.empty();
    const int rc = mosquitto_tls_set(mosq_, ownCa ? access_.caFile.c_str() : nullptr, ownCa ? nullptr : kCaPath,
                                     nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      *error = "cannot set up TLS: " + why(rc);
      return false;
    }
  }
  if (version5_ && !limitPacketSize()) {
    *error = "cannot set the maximum packet size";
    return false;
  }
  if (!will_.topic.empty()) mosquitto_will_set(mosq_, will_.topic.c_str(), static_cast<int>(will_.payload.size()), will_.payload.data(), 1,
                     will_.retain);
  // Asynchronous: the socket does not block, so the TCP connection, the
  // TLS handshake and the broker's answer all move in the loop below,
  // within one deadline.
  errno = 0;
  const int rc = mosquitto_connect_async(mosq_, url_.host.c_str(), url_.port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    *error = why(rc);
    return false;
  }
  // With TLS, libmosquitto starts its handshake at once, on a connection
  // still under way; a refusal that comes first is taken by the handshake's
  // write, which leaves only errno behind and goes on asking: kept here to
  // be said once the socket hangs up.
  const int connectErrno = RefusalErrno(errno) ? errno : 0;
  while (connack_ < 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "no answer from the broker";
      return false;
    }
    const SocketReadiness ready = WaitForSocket(mosquitto_socket(mosq_), mosquitto_want_write(mosq_), abandon, left);
    if (ready.otherReady) {
      *error = "abandoned";
      return false;
    }
    if (ready.failed != 0) {
      *error = Net::ErrnoText(ready.failed);
      return false;
    }
    int step = MOSQ_ERR_SUCCESS;
    if (ready.readable) step = mosquitto_loop_read(mosq_, 1);
    if (step == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) step = mosquitto_loop_write(mosq_, 1);
    if (step != MOSQ_ERR_SUCCESS && connack_ < 0) {
      *error = why(step);
      return false;
    }
    if (ready.hungUp && connack_ < 0) {
      *error = connectErrno != 0 ? Net::ErrnoText(connectErrno) : "the broker closed the connection";
      return false;
    }
  }
  if (connack_ != 0) {
    // The library's words, without their closing full stop ("Connection
    // Refused: not authorised."), as every message of ours.
    *error = version5_ ? mosquitto_reason_string(connack_) : mosquitto_connack_string(connack_);
    if (!error->empty() && error->back() == '.') error->pop_back();
    return false;
  }
  return true;
}

MqttClient::Handed MosquittoClient::publish(const Message& message, int* id, std::string* why) {
  const int rc = mosquitto_publish(mosq_, id, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                   message.payload.data(), 1, message.retain);
  if (rc == MOSQ_ERR_SUCCESS) return Handed::Sent;
  // Larger than the broker said it takes (its maximum packet size), or
  // than MQTT allows: it never goes on this connection.
  if (rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_PAYLOAD_SIZE) {
    *why = "packet too large";
    return Handed::Refused;
  }
  *why = this->why(rc);
  return Handed::NotNow;
}

bool MosquittoClient::loop(std::chrono::milliseconds timeout, Waitable wake, std::string* error) {
  // Our own wait in place of mosquitto_loop()'s select(), so that new
  // messages wake it at once and an idle connection sleeps long.
  const int socket = mosquitto_socket(mosq_);
  if (socket < 0 || !connected_) {
    *error = "the broker closed the connection";
    return false;
  }
  int rc = MOSQ_ERR_SUCCESS;
  if (WaitForSocket(socket, mosquitto_want_write(mosq_), wake, timeout).readable) {
    rc = mosquitto_loop_read(mosq_, 1);
  }
  if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) {
    rc = mosquitto_loop_write(mosq_, 1);
  }
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_loop_misc(mosq_);  // keep-alive pings and their time-out
  }
  if (rc != MOSQ_ERR_SUCCESS || !connected_) {
    *error = rc != MOSQ_ERR_SUCCESS ? why(rc) : "the broker closed the connection";
    return false;
  }
  return true;
}

bool MosquittoClient::subscribe(const std::string& topic) {
  return mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

std::vector<MqttClient::Message> MosquittoClient::takeReceived() {
  std::vector<Message> messages;
  messages.swap(received_);
  return messages;
}

std::vector<MqttClient::Answer> MosquittoClient::takeAnswers() {
  std::vector<Answer> answers;
  answers.swap(answers_);
  return answers;
}

void MosquittoClient::disconnect() {
  if (connected_) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop(mosq_, 100, 1);
  }
  connected_ = false;
}
