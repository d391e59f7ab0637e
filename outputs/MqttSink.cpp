#include "MqttSink.h"

#include <unistd.h>

#include "EventRecord.h"
#include "MosquittoClient.h"

using namespace std::chrono_literals;

namespace {

// Unique on the broker: the same client id twice would throw each other off.
std::string ClientId(const std::string& port) {
  char host[64] = {};
  gethostname(host, sizeof host - 1);
  return "kestrova-read-" + std::string(host) + "-" + port + "-" + std::to_string(getpid());
}

}  // namespace

std::string MqttSink::statusTopic(const MqttUrl& url, const std::string& port) {
  return url.prefix + "/" + port + "/status";
}

MqttSink::MqttSink(const MqttUrl& url, const MqttAccess& access, const std::string& port,
                   const std::optional<HaDiscovery>& ha)
    : MqttSink(
          url, port,
          [url, access, port] {
            return std::make_unique<MosquittoClient>(
                url, access, ClientId(port),
                MqttClient::Message{statusTopic(url, port), statusPayload(SourceState::Offline), true});
          },
          ha) {}

MqttSink::MqttSink(const MqttUrl& url, const std::string& port, MqttPublisher::Factory factory,
                   const std::optional<HaDiscovery>& ha)
    : prefix_(url.prefix),
      publisher_(std::make_unique<MqttPublisher>(std::move(factory), url.describe(), statusTopic(url, port))) {
  if (ha) {
    publisher_->setAnnouncements(ha->configs(port, eventTopic(port), statusTopic(url, port)),
                                 ha->statusTopic());
  }
}

MqttSink::~MqttSink() {
  publisher_->close(statusPayload(SourceState::Offline), 3s);
}

void MqttSink::consume(const KeyEvent& event) {
  publisher_->publish(eventTopic(event.port), EventJson(event));
}

void MqttSink::sourceChanged(SourceState state) {
  publisher_->setStatus(statusPayload(state));
}

const char* MqttSink::statusPayload(SourceState state) {
  switch (state) {
    case SourceState::Online:
      return "online";
    case SourceState::Lost:
      return "lost";
    case SourceState::Offline:
      break;
  }
  return "offline";
}
