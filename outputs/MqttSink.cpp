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

std::string MqttSink::StatusTopic(const MqttUrl& url, const std::string& port) {
  return url.prefix + "/" + port + "/status";
}

MqttSink::MqttSink(const MqttUrl& url, const MqttAccess& access, const std::string& port)
    : MqttSink(url, port, [url, access, port] {
        return std::make_unique<MosquittoClient>(
            url, access, ClientId(port),
            MqttClient::Message{StatusTopic(url, port), StatusPayload(SourceState::Offline), true});
      }) {}

MqttSink::MqttSink(const MqttUrl& url, const std::string& port, MqttPublisher::Factory factory)
    : prefix_(url.prefix),
      publisher_(std::make_unique<MqttPublisher>(std::move(factory), url.Describe(), StatusTopic(url, port))) {}

MqttSink::~MqttSink() {
  publisher_->Close(StatusPayload(SourceState::Offline), 3s);
}

void MqttSink::Consume(const KeyEvent& event) {
  publisher_->Publish(prefix_ + "/" + event.port + "/event", EventJson(event));
}

void MqttSink::SourceChanged(SourceState state) {
  publisher_->SetStatus(StatusPayload(state));
}

const char* MqttSink::StatusPayload(SourceState state) {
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
