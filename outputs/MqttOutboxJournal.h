#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "EventKeeper.h"
#include "MqttClient.h"
#include "MqttOutbox.h"

// The journal as the publisher's outbox: read in order, a few hundred
// events at a time, and marked once the broker took them. Both with the
// publisher's lock let go, so that a keep never waits for the publisher's
// disk work; a failure to read or mark is said once, tried again a second
// later, and said again only when it changes or clears. The lock guards
// the rest.
class MqttOutboxJournal {
 public:
  using Clock = std::chrono::steady_clock;
  using ToMessage = std::function<MqttClient::Message(const PendingEvents::Pending&)>;
  // Marks go at least this often while events wait to be marked.
  static constexpr std::chrono::milliseconds kMarkEvery{100};

  // From another thread, before the first event.
  void set(std::unique_ptr<PendingEvents> pending, ToMessage toMessage);

  // On the publisher's thread, with `lock` held: what `outbox` wants of
  // the journal, read into it.
  void read(std::unique_lock<std::mutex>& lock, MqttOutbox& outbox);
  // Marks what the broker took: in batches, or all that waits when `now`.
  void mark(std::unique_lock<std::mutex>& lock, MqttOutbox& outbox, bool now);
  // The last read, or the last mark, failed.
  bool readFailing() const { return !readTrouble_.empty(); }
  bool markFailing() const { return !markTrouble_.empty(); }

 private:
  std::unique_ptr<PendingEvents> pending_;  // the thread's, once set
  ToMessage toMessage_;
  std::string readTrouble_;
  std::string markTrouble_;
  Clock::time_point readAgainAt_{};
  Clock::time_point markAgainAt_{};
  Clock::time_point markedAt_{};
};
