#include "MqttQueue.h"

#include <algorithm>

void MqttQueue::add(MqttClient::Message message, std::int64_t keptAs) {
  if (keptAs != 0 && keptAs <= lastKept_) return;  // already read back from the store
  if (stored_ && keptAs != 0 && (spilled_ || events_.size() >= capacity_)) {
    // Kept in the store: read back, in its turn, when there is room.
    spilled_ = true;
    lastSpilled_ = std::max(lastSpilled_, keptAs);
    return;
  }
  events_.push_back({nextOrder_++, keptAs, std::move(message)});
  if (keptAs != 0) lastKept_ = keptAs;
  while (events_.size() > capacity_) {
    const auto sentOrder = events_.front().order;
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
      it = it->second == sentOrder ? inFlight_.erase(it) : std::next(it);
    }
    events_.pop_front();
    ++dropped_;
    ++droppedInAll_;
  }
}

void MqttQueue::merge(std::vector<std::pair<std::int64_t, MqttClient::Message>> read, std::size_t asked) {
  for (auto& [keptAs, message] : read) {
    if (keptAs <= lastKept_) continue;
    events_.push_back({nextOrder_++, keptAs, std::move(message)});
    lastKept_ = keptAs;
  }
  // Caught up when the store had fewer than asked and nothing was kept
  // there since the reading began.
  if (read.size() < asked && lastSpilled_ <= lastKept_) spilled_ = false;
}

void MqttQueue::acknowledge(int id, std::vector<std::int64_t>* kept) {
  const auto it = inFlight_.find(id);
  if (it == inFlight_.end()) return;
  const std::uint64_t order = it->second;
  inFlight_.erase(it);
  const auto e = std::find_if(events_.begin(), events_.end(), [order](const Entry& x) { return x.order == order; });
  if (e == events_.end()) return;
  if (e->keptAs != 0) kept->push_back(e->keptAs);
  events_.erase(e);
}

void MqttQueue::sendAllAgain() {
  inFlight_.clear();
  for (Entry& e : events_) e.sent = false;
}

std::size_t MqttQueue::takeDropped() {
  const std::size_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}
