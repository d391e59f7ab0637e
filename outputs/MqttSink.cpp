#include "MqttSink.h"

#include <unistd.h>

#include <algorithm>

#include "EventRecord.h"
#include "LateMarking.h"
#include "MqttRetained.h"
#include "MosquittoClient.h"

std::string MqttSink::ClientId(const std::string& root) {
  return "kestrova-read-" + MqttTopic::AsName(root) + "-" + std::to_string(::getpid());
}

std::string MqttSink::ProbeTopic(const ReaderTopics& topics) {
  return topics.root + "/probe/" + std::to_string(::getpid());
}

MqttSink::MqttSink(const MqttUrl& url, const MqttAccess& access, ReaderTopics topics,
                   std::vector<MqttPart::Factory> parts, BookSource book, Freshness freshness)
    : MqttSink(
          [url, access, will = topics] {
            auto client = std::make_unique<MosquittoClient>(
                url, access, ClientId(will.root),
                MqttClient::Message{will.status(), statusPayload(SourceState::Offline), true});
            // A part (Home Assistant's) hears its own device config as it
            // stands on the broker at every connection: as large as the
            // check at the start takes (kLargestConfig), and what is larger
            // the broker never sends.
            client->setLargestReceived(kLargestConfig);
            return client;
          },
          url.describe(), topics, std::move(parts), std::move(book), std::move(freshness)) {}

MqttSink::MqttSink(MqttPublisher::Factory clients, std::string brokerName, ReaderTopics topics,
                   std::vector<MqttPart::Factory> parts, BookSource book, Freshness freshness)
    : topics_(std::move(topics)), book_(std::move(book)) {
  // Every connection judges the events as it hands them on.
  MqttPublisher::Factory judged = [clients = std::move(clients), topic = topics_.event(), freshness] {
    return std::make_unique<LateMarking>(clients(), topic, freshness);
  };
  publisher_ = std::make_unique<MqttPublisher>(std::move(judged), std::move(brokerName), topics_.status());
  for (const MqttPart::Factory& make : parts) parts_.push_back(make(*publisher_));
  if (!parts_.empty()) handBook();
}

MqttSink::~MqttSink() {
  finish();
}

// One number compared on the reading thread; what a part builds of the
// book it builds on its own.
void MqttSink::handBook() {
  std::shared_ptr<const KeyBook> book = book_ ? book_() : nullptr;
  const std::uint64_t version = book ? book->version() : 0;
  if (handed_ && version == handedVersion_) return;
  handed_ = true;
  handedVersion_ = version;
  for (const auto& part : parts_) part->bookChanged(book);
}

void MqttSink::sendFrom(std::unique_ptr<PendingEvents> pending) {
  journal_ = true;
  // A kept event goes to this reader's event topic, as it is now.
  publisher_->setPendingEvents(std::move(pending), [topic = topics_.event()](const PendingEvents::Pending& p) {
    return MqttClient::Message{topic, p.record, false};
  });
}

MqttPublisher::Left MqttSink::finish(std::chrono::milliseconds grace) {
  // Its last config goes with what waits; nothing comes from it after.
  for (const auto& part : parts_) part->stop();
  return publisher_->close(statusPayload(SourceState::Offline), grace);
}

void MqttSink::listen(std::string topic, MqttStanding::Handler handler) {
  publisher_->subscribe(std::move(topic), std::move(handler));
}

void MqttSink::consume(const KeyEvent& event) {
  if (!parts_.empty()) handBook();  // the book may have changed under the event
  // A kept event goes from the journal, in its turn; one it could not keep
  // goes from memory, in its turn among them.
  if (journal_ && event.keptAs != 0) {
    publisher_->kept(event.keptAs);
  } else {
    publisher_->publish(topics_.event(), EventJson(event));
  }
  for (const auto& part : parts_) part->consume(event);
}

void MqttSink::resting(const std::vector<KeyEvent>& keys) {
  if (parts_.empty()) return;
  handBook();
  for (const auto& part : parts_) part->resting(keys);
}

void MqttSink::bookChanged() {
  if (!parts_.empty()) handBook();
}

void MqttSink::sourceChanged(SourceState state) {
  // "offline" goes once, at the end, after the events that can still go.
  if (state != SourceState::Offline) publisher_->setStatus(statusPayload(state));
  for (const auto& part : parts_) part->sourceChanged(state);
}

void MqttSink::doorChanged(DoorStatus status) {
  publisher_->setRetained(topics_.door(), doorPayload(status));
}

const char* MqttSink::doorPayload(DoorStatus status) {
  return status == DoorStatus::Ready ? "ready" : "trouble";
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

bool MqttSink::StandingStatus(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                              std::chrono::milliseconds within, std::string* status, std::string* error,
                              std::string* also) {
  status->clear();
  // One deadline for all of it: a broker that answers slowly at each step
  // delays the start (and a stop asked meanwhile) by `within`, no more.
  const auto end = std::chrono::steady_clock::now() + within;
  const auto left = [end] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
  };
  MosquittoClient client(url, access, ClientId(topics.root) + "-check", MqttClient::Message{});
  client.setLargestReceived(kLargestConfig);
  if (!client.connect(within, Waitable(), error)) return false;
  std::vector<MqttClient::Message> found;
  // A retained message comes right after the subscription is taken.
  bool ok = ReadRetained(client, topics.status(), ProbeTopic(topics), left(), &found, error);
  for (const MqttClient::Message& message : found) *status = message.payload;
  if (ok && also != nullptr && !also->empty()) {
    const std::string topic = *also;
    also->clear();
    ok = ReadRetained(client, topic, ProbeTopic(topics), left(), &found, error);
    for (const MqttClient::Message& message : found) *also = message.payload;
  }
  client.disconnect();
  return ok;
}
