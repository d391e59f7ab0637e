// --ha-remove: what a reader announced to Home Assistant, withdrawn on
// connections of its own that leave nothing behind (no will).
#include <algorithm>

#include "HomeAssistant.h"
#include "MosquittoClient.h"
#include "MqttPublisher.h"
#include "MqttRetained.h"
#include "MqttSink.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kClearing = 10s;

// Clears the presence topics (ROOT/presence/W1) that stand retained on the
// broker, whichever keys they are of: a bus reader leaves them for every
// key it saw, whichever book it was in.
bool ClearPresence(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics, std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  MosquittoClient client(url, access, MqttSink::ClientId(topics.root) + "-clear", MqttClient::Message{});
  if (!client.connect(kClearing, Waitable(), error)) return false;
  const auto left =
      kClearing - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::size_t cleared = 0;
  const bool ok = ClearRetained(client, topics.presence("+"), MqttSink::ProbeTopic(topics),
                                std::max<std::chrono::milliseconds>(left, 500ms), &cleared, error);
  client.disconnect();
  return ok;
}

}  // namespace

bool HomeAssistant::Withdraw(const MqttUrl& url, const MqttAccess& access, const HaDiscovery& discovery,
                             const std::vector<std::string>& legacyIds, const std::vector<std::string>& formerIds,
                             std::string* error) {
  const ReaderTopics& topics = discovery.topics();
  if (std::string why; !ClearPresence(url, access, topics, &why)) {
    *error = "the presence topics under " + topics.root + " were not cleared: " + why;
    return false;
  }
  MqttPublisher publisher(
      [url, access, root = topics.root] {
        return std::make_unique<MosquittoClient>(url, access, MqttSink::ClientId(root), MqttClient::Message{});
      },
      url.describe(), topics.status());
  for (const MqttClient::Message& config : discovery.removal(legacyIds)) {
    publisher.publishRetained(config.topic, config.payload);
  }
  for (const std::string& id : formerIds) publisher.publishRetained(discovery.configTopicOf(id), "");
  publisher.publishRetained(topics.status(), "");
  if (const std::size_t left = publisher.close("", MqttSink::kGrace).lost; left > 0) {
    *error = "the broker did not take " + std::to_string(left) + " of the withdrawals";
    return false;
  }
  return true;
}
