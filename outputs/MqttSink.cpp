#include "MqttSink.h"

#include <unistd.h>

#include <algorithm>

#include "EventRecord.h"
#include "HaRetained.h"
#include "MosquittoClient.h"

namespace {

// Unique on the broker: the same client id twice would throw each other off.
std::string ClientId(const std::string& root) {
  return "kestrova-read-" + MqttTopic::AsName(root) + "-" + std::to_string(::getpid());
}

// A topic of this reader's own, not retained, that says when a broker sent
// all it held for a subscription.
std::string Probe(const ReaderTopics& topics) {
  return topics.root + "/probe/" + std::to_string(::getpid());
}

// A running reader answers what comes on its ask topic on its here topic.
std::string Ask(const ReaderTopics& topics) {
  return topics.root + "/probe/ask";
}
std::string Here(const ReaderTopics& topics) {
  return topics.root + "/probe/here";
}

}  // namespace

MqttSink::MqttSink(const MqttUrl& url, const MqttAccess& access, ReaderTopics topics,
                   std::optional<Discovery> discovery, bool bus)
    : topics_(std::move(topics)), bus_(bus), discovery_(std::move(discovery)) {
  const ReaderTopics will = topics_;
  publisher_ = std::make_unique<MqttPublisher>(
      [url, access, will] {
        return std::make_unique<MosquittoClient>(
            url, access, ClientId(will.root),
            MqttClient::Message{will.status(), statusPayload(SourceState::Offline), true});
      },
      url.describe(), topics_.status());
  publisher_->setEcho(Ask(topics_), Here(topics_));
  if (discovery_) announce(true);
}

MqttSink::~MqttSink() {
  finish();
}

void MqttSink::announce(bool always) {
  const KeyBook* book = discovery_->book ? discovery_->book() : nullptr;
  static const std::map<std::string, std::string> kNone;
  const auto& keys = book != nullptr ? discovery_->ha.keysFor(*book) : kNone;
  if (!always && keys == announced_) return;
  announced_ = keys;
  // A key that goes is withdrawn by its platform alone, once; the config
  // after it, which leaves the key out, is the one that stands and goes
  // again: Home Assistant up to 2026.8 removes what is withdrawn, later
  // ones what is left out.
  HaDiscovery& ha = discovery_->ha;
  if (ha.withdraws(keys)) {
    MqttClient::Message withdrawal = ha.config(keys);
    publisher_->setAnnouncements({ha.config(keys)}, discovery_->statusTopic, {std::move(withdrawal)});
  } else {
    publisher_->setAnnouncements({ha.config(keys)}, discovery_->statusTopic);
  }
  // On a bus each book key's presence stands retained, off unless seen.
  if (bus_) {
    for (const auto& entry : keys) {
      publisher_->setRetained(topics_.presence(entry.first), present_.count(entry.first) ? "ON" : "OFF");
    }
  }
}

void MqttSink::sendFrom(std::unique_ptr<PendingEvents> pending) {
  journal_ = true;
  // A kept event goes to this reader's event topic, as it is now.
  publisher_->setPendingEvents(std::move(pending), [topic = topics_.event()](const PendingEvents::Pending& p) {
    return MqttClient::Message{topic, p.record, false};
  });
}

MqttPublisher::Left MqttSink::finish(std::chrono::milliseconds grace) {
  return publisher_->close(statusPayload(SourceState::Offline), grace);
}

void MqttSink::consume(const KeyEvent& event) {
  if (discovery_) announce(false);  // the book may have changed under the event
  // A kept event goes from the journal, in its turn; one it could not keep
  // goes from memory, in its turn among them.
  if (journal_ && event.keptAs != 0) {
    publisher_->kept(event.keptAs);
  } else {
    publisher_->publish(topics_.event(), EventJson(event));
  }
  if (bus_ && discovery_) {
    const std::string w1 = W1Name(event);
    const bool on = event.kind == EventKind::Touch;
    if (on) {
      present_.insert(w1);
    } else {
      present_.erase(w1);
    }
    if (announced_.count(w1) != 0) publisher_->setRetained(topics_.presence(w1), on ? "ON" : "OFF");
  }
}

void MqttSink::bookChanged() {
  if (discovery_) announce(false);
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

std::size_t MqttSink::Withdraw(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                               const std::vector<MqttClient::Message>& configs, std::chrono::milliseconds grace) {
  // No will: nothing of this reader is to stand after it.
  MqttPublisher publisher(
      [url, access, root = topics.root] {
        return std::make_unique<MosquittoClient>(url, access, ClientId(root), MqttClient::Message{});
      },
      url.describe(), topics.status());
  for (const MqttClient::Message& config : configs) publisher.publishRetained(config.topic, config.payload);
  publisher.publishRetained(topics.status(), "");
  return publisher.close("", grace).lost;
}

bool MqttSink::ClearPresence(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                             std::chrono::milliseconds grace, std::size_t* cleared, std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  MosquittoClient client(url, access, ClientId(topics.root) + "-clear", MqttClient::Message{});
  if (!client.connect(grace, Waitable(), error)) return false;
  const auto left =
      grace - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const bool ok = ClearRetained(client, topics.presence("+"), Probe(topics),
                                std::max(left, std::chrono::milliseconds(500)), cleared, error);
  client.disconnect();
  return ok;
}

bool MqttSink::StandingStatus(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                              std::chrono::milliseconds within, std::string* status, std::string* error,
                              std::string* config) {
  status->clear();
  MosquittoClient client(url, access, ClientId(topics.root) + "-check", MqttClient::Message{});
  client.setLargestReceived(8u << 20);  // a device config of a big book
  if (!client.connect(within, Waitable(), error)) return false;
  std::vector<MqttClient::Message> found;
  // A retained message comes right after the subscription is taken.
  bool ok = ReadRetained(client, topics.status(), Probe(topics), within, &found, error);
  for (const MqttClient::Message& message : found) *status = message.payload;
  if (ok && config != nullptr && !config->empty()) {
    const std::string topic = *config;
    config->clear();
    ok = ReadRetained(client, topic, Probe(topics), within, &found, error);
    for (const MqttClient::Message& message : found) *config = message.payload;
  }
  client.disconnect();
  return ok;
}

bool MqttSink::Answers(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                       std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  MosquittoClient client(url, access, ClientId(topics.root) + "-ask", MqttClient::Message{});
  std::string error;
  if (!client.connect(within, Waitable(), &error) || !client.subscribe(Here(topics))) return false;
  // The broker takes the subscription before the question: the answer
  // cannot pass it by.
  const std::string question = ClientId(topics.root) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  int id = -1;
  std::string why;
  if (client.publish({Ask(topics), question, false}, &id, &why) != MqttClient::Handed::Sent) return false;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (!client.loop(std::min(left, std::chrono::milliseconds(50)), Waitable(), &error)) break;
    client.takeAnswers();
    for (const MqttClient::Message& message : client.takeReceived()) {
      answered = answered || (message.topic == Here(topics) && message.payload == question);
    }
  }
  client.disconnect();
  return answered;
}
