// --ha-remove: what a reader announced to Home Assistant, withdrawn on
// connections of its own that leave nothing behind (no will), then read
// again: done only when nothing of the device stands on the broker.
#include <algorithm>

#include "HomeAssistant.h"
#include "MosquittoClient.h"
#include "MqttRetained.h"
#include "MqttSink.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Withdrawal = HomeAssistant::Withdrawal;

constexpr auto kConnect = 5s;
// All the clearing of presence topics, however many stand: on loopback a
// hundred thousand take a few seconds.
constexpr auto kClearing = 60s;
constexpr auto kSlice = 20ms;
// Presence messages taken at once: a turn of the loop reads what waits.
constexpr std::size_t kMostReceived = 10000;

std::chrono::milliseconds Left(Clock::time_point until) {
  return std::max(1ms, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
}

// One connection of the removal's; `largest`: the largest message it reads.
class Connection {
 public:
  Connection(const MqttUrl& url, const MqttAccess& access, const std::string& clientId, std::size_t largest)
      : client(url, access, clientId, MqttClient::Message{}) {
    client.setLargestReceived(largest);
    client.setMostReceived(kMostReceived);
  }
  ~Connection() { client.disconnect(); }
  MosquittoClient client;
};

Withdrawal Failure(Waitable stop, const std::string& what, std::string* detail) {
  if (IsReady(stop)) return Withdrawal::Stopped;
  *detail = what;
  return Withdrawal::Failed;
}

// The retained messages on each topic: those that stand.
bool Standing(MqttClient& client, const std::vector<std::string>& topics, const std::string& probe, Waitable stop,
              std::vector<std::string>* standing, std::string* error) {
  for (const std::string& topic : topics) {
    std::vector<MqttClient::Message> found;
    if (!ReadRetained(client, topic, probe, 5s, &found, error, stop)) return false;
    if (!found.empty()) standing->push_back(topic);
  }
  return true;
}

// Clears each topic (an empty retained message) and waits for the
// broker's answers.
bool Clear(MqttClient& client, const std::vector<std::string>& topics, Waitable stop, std::string* error) {
  const auto end = Clock::now() + 10s;
  std::vector<int> waiting;
  for (const std::string& topic : topics) {
    int id = -1;
    std::string why;
    MqttClient::Handed handed;
    while ((handed = client.publish({topic, "", true}, &id, &why)) == MqttClient::Handed::NotNow) {
      if (Clock::now() >= end) {
        *error = "the broker took no clearing in time";
        return false;
      }
      if (!client.loop(kSlice, stop, error) || IsReady(stop)) return false;
    }
    if (handed == MqttClient::Handed::Refused) {
      *error = "the broker refused to clear " + topic + " (" + why + ")";
      return false;
    }
    waiting.push_back(id);
  }
  while (!waiting.empty()) {
    if (Clock::now() >= end) {
      *error = "the broker did not answer " + std::to_string(waiting.size()) + " clearings in time";
      return false;
    }
    if (!client.loop(std::min(kSlice, Left(end)), stop, error) || IsReady(stop)) return false;
    client.takeReceived();
    for (const MqttClient::Answer& answer : client.takeAnswers()) {
      if (!answer.taken) {
        *error = "the broker refused a clearing (" + answer.why + ")";
        return false;
      }
      waiting.erase(std::remove(waiting.begin(), waiting.end(), answer.id), waiting.end());
    }
  }
  return true;
}

}  // namespace

HomeAssistant::Withdrawal HomeAssistant::Withdraw(const MqttUrl& url, const MqttAccess& access,
                                                  const HaDiscovery& discovery,
                                                  const std::vector<std::string>& legacyIds,
                                                  const std::vector<std::string>& formerIds, Waitable stop,
                                                  std::string* detail) {
  const ReaderTopics& topics = discovery.topics();
  const std::string probe = MqttSink::ProbeTopic(topics);
  std::vector<std::string> configs;
  for (const MqttClient::Message& config : discovery.removal(legacyIds)) configs.push_back(config.topic);
  for (const std::string& id : formerIds) configs.push_back(discovery.configTopicOf(id));
  std::vector<std::string> retained = configs;
  retained.push_back(topics.status());

  // The presence topics first, on a connection of their own; then the
  // configs and the status, read whole (as large as a config the reader
  // hears) and cleared on another, so that a removal cut short leaves the
  // device's config for the next one to find; then it all is read again
  // on a third, which nothing the others asked for reaches late. One after
  // the other: each waits for its own probe, which the others would hear.
  std::vector<std::string> stood;
  std::vector<std::string> left;
  std::string error;
  const std::string client = MqttSink::ClientId(topics.root);
  // Whichever keys they are of: a bus reader leaves them for every key it
  // saw, whichever book it was in.
  std::size_t cleared = 0;
  {
    Connection at(url, access, client + "-clear", 1024);
    if (!at.client.connect(kConnect, stop, &error)) return Failure(stop, "the broker was not reached: " + error, detail);
    if (!ClearRetained(at.client, topics.presence("+"), probe, kClearing, &cleared, &error, stop)) {
      return Failure(stop, "the presence topics under " + topics.root + " were not cleared: " + error, detail);
    }
  }
  {
    Connection at(url, access, client + "-remove", MqttSink::kLargestConfig);
    if (!at.client.connect(kConnect, stop, &error)) return Failure(stop, "the broker was not reached: " + error, detail);
    if (!Standing(at.client, configs, probe, stop, &stood, &error)) {
      return Failure(stop, "what stands of " + discovery.id() + " was not read: " + error, detail);
    }
    if (!Clear(at.client, retained, stop, &error)) {
      return Failure(stop, "the configs of " + discovery.id() + " were not cleared: " + error, detail);
    }
  }
  {
    Connection at(url, access, client + "-left", MqttSink::kLargestConfig);
    std::vector<MqttClient::Message> presence;
    if (!at.client.connect(kConnect, stop, &error) || !Standing(at.client, retained, probe, stop, &left, &error) ||
        !ReadRetained(at.client, topics.presence("+"), probe, 5s, &presence, &error, stop)) {
      return Failure(stop, "what is left of " + discovery.id() + " was not read: " + error, detail);
    }
    for (const MqttClient::Message& message : presence) left.push_back(message.topic);
  }
  if (!left.empty()) {
    *detail = std::to_string(left.size()) + " retained topic(s) of " + discovery.id() + " still stand on the broker (" +
              left.front() + (left.size() > 1 ? ", ..." : "") + ")";
    return Withdrawal::Failed;
  }
  *detail = std::to_string(stood.size()) + " config(s) and " + std::to_string(cleared) + " presence topic(s) cleared";
  return stood.empty() ? Withdrawal::NoConfig : Withdrawal::Done;
}
