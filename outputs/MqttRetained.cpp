#include "MqttRetained.h"

#include <algorithm>
#include <atomic>
#include <set>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlice = 20ms;
constexpr auto kRound = 1500ms;
constexpr std::size_t kInFlight = 1000;
// Without a probe: no message for this long says all came.
constexpr auto kQuiet = 500ms;

std::chrono::milliseconds Left(Clock::time_point until) {
  return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
}

// One turn of the connection, which a stop ends at once.
bool Turn(MqttClient& client, std::chrono::milliseconds timeout, Waitable stop, std::string* error) {
  if (!client.loop(timeout, stop, error)) return false;
  if (IsReady(stop)) {
    *error = "stopped";
    return false;
  }
  return true;
}

}  // namespace

bool ReadRetained(MqttClient& client, const std::string& filter, const std::string& probe,
                  std::chrono::milliseconds most, std::vector<MqttClient::Message>* found, std::string* error,
                  Waitable stop) {
  found->clear();
  if (!client.subscribe(probe) || !client.subscribe(filter)) {
    *error = "cannot subscribe to " + filter;
    return false;
  }
  // Each read's probe says which read it ends: one of an earlier read on
  // the same connection, late behind what that read's subscription
  // brought, ends no other.
  static std::atomic<unsigned long> reads{0};
  const std::string mark = std::to_string(++reads);
  int probeId = -1;
  std::string why;
  bool probing = client.publish({probe, mark, false}, &probeId, &why) == MqttClient::Handed::Sent;
  const auto end = Clock::now() + most;
  auto quietUntil = end;
  while (Clock::now() < std::min(end, quietUntil)) {
    if (!Turn(client, std::min(kSlice, Left(std::min(end, quietUntil))), stop, error)) return false;
    for (const MqttClient::Answer& answer : client.takeAnswers()) {
      if (answer.id == probeId && !answer.taken) probing = false;
    }
    if (!probing && quietUntil == end) quietUntil = Clock::now() + kQuiet;
    for (MqttClient::Message& message : client.takeReceived()) {
      if (message.topic == probe && message.payload == mark) return true;  // all that stood came before it
      if (message.topic == probe) continue;
      if (!probing) quietUntil = Clock::now() + kQuiet;
      // An empty one is a clearing, and only a retained one stood before.
      if (message.retain && !message.payload.empty()) found->push_back(std::move(message));
    }
  }
  return true;
}

bool ClearRetained(MqttClient& client, const std::string& filter, const std::string& probe,
                   std::chrono::milliseconds most, std::size_t* cleared, std::string* error, Waitable stop) {
  *cleared = 0;
  const auto end = Clock::now() + most;
  std::set<std::string> done;
  // Each round that goes on cleared topics the ones before it did not, so
  // the rounds end; `most` bounds them all.
  for (;;) {
    if (Clock::now() >= end) {
      *error = std::to_string(*cleared) + " topics under " + filter + " cleared, and more still stood after " +
               std::to_string(most.count() / 1000) + " s";
      return false;
    }
    std::vector<MqttClient::Message> found;
    // Subscribing again sends what is retained again. A client keeps only
    // so many messages at once, and the probe may be among those it let
    // go: a round waits for it a while only.
    if (!ReadRetained(client, filter, probe, std::min(Left(end), kRound), &found, error, stop)) return false;
    // The clearings go a window at a time: a connection's message ids are
    // 16 bits, and a hundred thousand in flight at once would reuse them.
    std::set<int> waiting;
    bool any = false;
    std::size_t next = 0;
    for (;;) {
      while (next < found.size() && waiting.size() < kInFlight) {
        const MqttClient::Message& message = found[next];
        if (done.count(message.topic) != 0) {  // cleared, its clearing on the way
          ++next;
          continue;
        }
        int id = -1;
        std::string why;
        const MqttClient::Handed handed = client.publish({message.topic, "", true}, &id, &why);
        if (handed == MqttClient::Handed::NotNow) break;  // no room now: after a turn
        if (handed == MqttClient::Handed::Refused) {
          *error = "the broker refused to clear " + message.topic + " (" + why + ")";
          return false;
        }
        any = true;
        waiting.insert(id);
        done.insert(message.topic);
        ++*cleared;
        ++next;
      }
      if (next == found.size() && waiting.empty()) break;
      if (Clock::now() >= end) {
        *error = waiting.empty() ? "the broker took no clearing in time"
                                 : "the broker did not answer " + std::to_string(waiting.size()) + " clearings in time";
        return false;
      }
      if (!Turn(client, std::min(kSlice, Left(end)), stop, error)) return false;
      client.takeReceived();
      for (const MqttClient::Answer& answer : client.takeAnswers()) waiting.erase(answer.id);
    }
    if (!any) return true;
  }
}
