#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "MqttClient.h"

// The events on their way to the broker, in the order they were read: each
// sent once a connection stands, at most `window` in flight, and done only
// when the broker took it. Not thread-safe: the publisher holds its lock
// around it.
//
// Without a journal every event is held here; a full outbox (`capacity`)
// drops its oldest and counts them. With a journal the kept events are read
// from it, in order, a few hundred at a time; only the events it could not
// keep are held here, each after the kept event read before it, so that the
// broker gets them all in the order they were read.
//
// An event the broker refuses is set aside, and the events after it go on.
// retryRefused() sends the refused ones again on the same connection (the
// publisher calls it after a back-off): once nothing is in flight, the
// outbox goes back to its first event not taken, so the refused events go
// again in their order, ahead of those not sent yet, behind those that
// went meanwhile. A new connection does the same at once: the journal is
// read again from its first waiting event.
class MqttOutbox {
 public:
  using Message = MqttClient::Message;
  static constexpr std::size_t kReadAhead = 512;

  explicit MqttOutbox(std::size_t capacity) : capacity_(capacity) {}

  // Kept events come from the journal from now on, those of earlier runs
  // first.
  void useJournal() { journal_ = true; }
  bool usesJournal() const { return journal_; }

  // An event held here; true when a full outbox dropped its oldest for it.
  bool add(Message message);
  // An event the journal kept, at `keptAs`.
  void kept(std::int64_t keptAs);

  // Whether to read the journal: after readAfter(), at most readCount()
  // events. `lastKept()` as the reading began goes to fromJournal().
  bool wantsJournal() const;
  std::int64_t readAfter() const { return cursor_; }
  std::size_t readCount() const { return kReadAhead - read_.size(); }
  std::int64_t lastKept() const { return lastKept_; }
  void fromJournal(std::vector<std::pair<std::int64_t, Message>> read, std::size_t asked, std::int64_t lastKeptThen);

  // The next event to send, in order: null when none can go now (the
  // window is full, nothing waits, or the journal is to be read first).
  // Then exactly one of sent() (the connection took it, as `id`) or
  // setAside() (it can never go on this connection).
  const Message* next(std::size_t window);
  void sent(int id);
  void setAside();

  // The broker's answer to message `id`. False when `id` is no event.
  bool answer(int id, bool taken);
  // A new connection: everything not taken goes again.
  void newConnection();
  // The refused events go again on this connection, once what is in flight
  // is answered.
  void retryRefused() { retrying_ = true; }

  // The journal's events the broker took and the journal does not know of
  // yet; marked() once they are marked there.
  std::vector<std::int64_t> toMark() const { return {toMark_.begin(), toMark_.end()}; }
  std::size_t toMarkCount() const { return toMark_.size(); }
  void marked(const std::vector<std::int64_t>& keptAs);

  // Nothing more can go on this connection and nothing waits for an answer.
  bool idle() const;
  // Events held here not taken, and those a full outbox dropped: all told.
  std::size_t held() const { return memory_.size() + dropped_; }
  std::size_t dropped() const { return dropped_; }
  // Events whose last answer was a refusal.
  std::size_t refused() const;

 private:
  struct Entry {
    std::uint64_t order;
    std::int64_t after;  // the last kept event read before it
    Message message;
    bool sent = false;
    bool refused = false;
  };
  // What a message id stands for: an entry held here (its order) or a kept
  // event (its place in the journal).
  struct Flight {
    bool held;
    std::int64_t key;
  };
  // The first held entry not sent yet, or null.
  Entry* nextHeld();
  std::deque<Entry>::iterator find(std::uint64_t order);

  std::size_t capacity_;
  bool journal_ = false;
  std::deque<Entry> memory_;
  std::uint64_t nextOrder_ = 0;
  std::uint64_t firstUnsent_ = 0;  // every held entry before this order was sent
  std::size_t dropped_ = 0;
  // Read from the journal and not sent yet; all up to cursor_ was read.
  std::deque<std::pair<std::int64_t, Message>> read_;
  std::int64_t cursor_ = 0;
  std::int64_t lastKept_ = 0;
  bool caughtUp_ = false;  // a reading found all kept up to the cursor
  // The one next() gave: held, or the front of read_.
  bool offeredHeld_ = false;
  std::map<int, Flight> inFlight_;
  std::set<std::int64_t> toMark_;
  std::set<std::int64_t> refusedKept_;  // pruned as the journal is read: only events that are there
  bool retrying_ = false;
  // Back to the first event not taken: what newConnection() does, with
  // nothing in flight.
  void rewind();
};
