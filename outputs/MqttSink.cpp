#include "MqttSink.h"

#include <unistd.h>

#include "EventRecord.h"
#include "MosquittoClient.h"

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
  finish();
}

void MqttSink::sendFrom(std::unique_ptr<PendingEvents> pending) {
  publisher_->setPendingEvents(std::move(pending), [this](const PendingEvents::Pending& p) {
    return MqttClient::Message{eventTopic(p.port), p.record, false};
  });
}

std::size_t MqttSink::finish(std::chrono::milliseconds grace) {
  return publisher_->close(statusPayload(SourceState::Offline), grace);
}

void MqttSink::consume(const KeyEvent& event) {
  publisher_->publish(eventTopic(event.port), EventJson(event), event.keptAs);
}

void MqttSink::sourceChanged(SourceState state) {
  // "offline" goes once, at the end, after the events that can still go.
  if (state != SourceState::Offline) publisher_->setStatus(statusPayload(state));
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
