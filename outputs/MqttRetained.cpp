#include "MqttRetained.h"

#include <algorithm>
#include <set>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlice = 20ms;
constexpr int kRounds = 8;
constexpr auto kRound = 1500ms;
// Without a probe: no message for this long says all came.
constexpr auto kQuiet = 500ms;

std::chrono::milliseconds Left(Clock::time_point until) {
  return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
}

}  // namespace

bool ReadRetained(MqttClient& client, const std::string& filter, const std::string& probe,
                  std::chrono::milliseconds most, std::vector<MqttClient::Message>* found, std::string* error) {
  found->clear();
  if (!client.subscribe(probe) || !client.subscribe(filter)) {
    *error = "cannot subscribe to " + filter;
    return false;
  }
  int probeId = -1;
  std::string why;
  bool probing = client.publish({probe, "", false}, &probeId, &why) == MqttClient::Handed::Sent;
  const auto end = Clock::now() + most;
  auto quietUntil = end;
  while (Clock::now() < std::min(end, quietUntil)) {
    if (!client.loop(std::min(kSlice, Left(std::min(end, quietUntil))), Waitable(), error)) return false;
    for (const MqttClient::Answer& answer : client.takeAnswers()) {
      if (answer.id == probeId && !answer.taken) probing = false;
    }
    if (!probing && quietUntil == end) quietUntil = Clock::now() + kQuiet;
    for (MqttClient::Message& message : client.takeReceived()) {
      if (message.topic == probe) return true;  // all that stood came before it
      if (!probing) quietUntil = Clock::now() + kQuiet;
      // An empty one is a clearing, and only a retained one stood before.
      if (message.retain && !message.payload.empty()) found->push_back(std::move(message));
    }
  }
  return true;
}

bool ClearRetained(MqttClient& client, const std::string& filter, const std::string& probe,
                   std::chrono::milliseconds most, std::size_t* cleared, std::string* error) {
  *cleared = 0;
  const auto end = Clock::now() + most;
  std::set<std::string> done;
  for (int round = 0; round < kRounds && Clock::now() < end; ++round) {
    std::vector<MqttClient::Message> found;
    // Subscribing again sends what is retained again. A client keeps only
    // so many messages at once, and the probe may be among those it let
    // go: a round waits for it a while only.
    if (!ReadRetained(client, filter, probe, std::min(Left(end), kRound), &found, error)) return false;
    std::set<int> waiting;
    bool any = false;
    for (const MqttClient::Message& message : found) {
      if (done.count(message.topic) != 0) continue;  // cleared, its clearing on the way
      any = true;
      int id = -1;
      std::string why;
      MqttClient::Handed handed;
      while ((handed = client.publish({message.topic, "", true}, &id, &why)) == MqttClient::Handed::NotNow) {
        if (Clock::now() >= end || !client.loop(kSlice, Waitable(), error)) {
          if (error->empty()) *error = "the broker took no clearing in time";
          return false;
        }
      }
      if (handed == MqttClient::Handed::Refused) {
        *error = "the broker refused to clear " + message.topic + " (" + why + ")";
        return false;
      }
      waiting.insert(id);
      done.insert(message.topic);
      ++*cleared;
    }
    if (!any) return true;
    while (!waiting.empty()) {
      if (Clock::now() >= end) {
        *error = "the broker did not answer " + std::to_string(waiting.size()) + " clearings in time";
        return false;
      }
      if (!client.loop(std::min(kSlice, Left(end)), Waitable(), error)) return false;
      client.takeReceived();
      for (const MqttClient::Answer& answer : client.takeAnswers()) waiting.erase(answer.id);
    }
  }
  return true;
}
