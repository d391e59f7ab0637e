#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "EventKeeper.h"
#include "MqttClient.h"

// The events on their way to the broker, in order: each sent once a
// connection stands, at most `window` in flight, and gone only when the
// broker acknowledged it. A new connection sends again everything not
// acknowledged. Not thread-safe: the publisher holds its lock around it.
//
// At most `capacity` events are held. Without a store, a full queue drops
// its oldest. With one (the journal, which already keeps every event), the
// events past the capacity stay only in the store and are read back, in
// order, as room comes free: nothing is dropped.
class MqttQueue {
 public:
  // With `stored`, the store is read first: what waits there from before.
  MqttQueue(std::size_t capacity, bool stored) : capacity_(capacity), stored_(stored), spilled_(stored) {}

  // A new event; `keptAs` its place in the store, 0 when it is not kept.
  void add(MqttClient::Message message, std::int64_t keptAs);

  // With a store: whether events wait there that are not held here, which
  // to read (those kept after refillAfter()) and how many (room()).
  bool wantsRefill() const { return stored_ && spilled_ && events_.size() < capacity_ / 2; }
  std::int64_t refillAfter() const { return lastKept_; }
  std::size_t room() const { return capacity_ - events_.size(); }
  // What was read from the store, as messages; `asked` is how many were.
  void merge(std::vector<std::pair<std::int64_t, MqttClient::Message>> read, std::size_t asked);

  // Sends what was not sent yet, in order, while `send(message, &id)` takes
  // it and fewer than `window` wait for their acknowledgement.
  template <typename Send>
  void sendWaiting(std::size_t window, Send send) {
    for (Entry& e : events_) {
      if (inFlight_.size() >= window) break;
      if (e.sent) continue;
      int id = -1;
      if (!send(e.message, &id)) break;
      e.sent = true;
      inFlight_[id] = e.order;
    }
  }
  // The broker has message `id`; the store's places of what it had, for
  // marking them there.
  void acknowledge(int id, std::vector<std::int64_t>* kept);
  // A new connection: everything not acknowledged goes again.
  void sendAllAgain();

  bool empty() const { return events_.empty() && !spilled_; }
  // Events held and not acknowledged (those only in the store not counted).
  std::size_t size() const { return events_.size(); }
  // Dropped from a full queue: all told, and since it was last asked.
  std::size_t droppedInAll() const { return droppedInAll_; }
  std::size_t takeDropped();

 private:
  struct Entry {
    std::uint64_t order;
    std::int64_t keptAs;
    MqttClient::Message message;
    bool sent = false;
  };

  std::size_t capacity_;
  bool stored_;
  std::deque<Entry> events_;
  std::map<int, std::uint64_t> inFlight_;  // message id -> order
  std::uint64_t nextOrder_ = 0;
  // With a store: events kept there past the capacity, not held here; the
  // last kept one held or seen, so that none is read twice.
  bool spilled_ = false;
  std::int64_t lastKept_ = 0;
  std::int64_t lastSpilled_ = 0;
  std::size_t dropped_ = 0;
  std::size_t droppedInAll_ = 0;
};
