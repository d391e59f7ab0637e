#include "MqttOutboxJournal.h"

#include "Diagnostics.h"

namespace {

constexpr auto kAgainAfter = std::chrono::seconds(1);
// Marks go in batches, one transaction each: this many, or what came
// within kMarkEvery, or all at once when nothing more is on its way.
constexpr std::size_t kMarkBatch = 256;

}  // namespace

void MqttOutboxJournal::set(std::unique_ptr<PendingEvents> pending, ToMessage toMessage) {
  pending_ = std::move(pending);
  toMessage_ = std::move(toMessage);
}

void MqttOutboxJournal::read(std::unique_lock<std::mutex>& lock, MqttOutbox& outbox) {
  if (!pending_ || !outbox.wantsJournal() || Clock::now() < readAgainAt_) return;
  const std::int64_t after = outbox.readAfter();
  const std::size_t asked = outbox.readCount();
  const std::int64_t lastKept = outbox.lastKept();
  PendingEvents* pending = pending_.get();
  lock.unlock();
  std::vector<PendingEvents::Pending> found;
  std::string error;
  const bool ok = pending->after(after, asked, &found, &error);
  std::vector<std::pair<std::int64_t, MqttClient::Message>> messages;
  messages.reserve(found.size());
  for (const PendingEvents::Pending& p : found) messages.emplace_back(p.keptAs, toMessage_(p));
  lock.lock();
  if (!ok) {
    if (error != readTrouble_) {
      Diagnostics::Warning("the journal cannot be read for the broker: " + error + "; its events wait there");
    }
    readTrouble_ = error;
    readAgainAt_ = Clock::now() + kAgainAfter;
    return;
  }
  if (!readTrouble_.empty()) Diagnostics::Info("the journal can be read for the broker again");
  readTrouble_.clear();
  outbox.fromJournal(std::move(messages), asked, lastKept);
}

// Everything the broker took since the last marking, in one transaction;
// what could not be marked is asked again with the next, and meanwhile not
// sent again.
void MqttOutboxJournal::mark(std::unique_lock<std::mutex>& lock, MqttOutbox& outbox, bool now) {
  if (!pending_ || Clock::now() < markAgainAt_ || outbox.toMarkCount() == 0) return;
  if (!now && outbox.toMarkCount() < kMarkBatch && !outbox.idle() && Clock::now() - markedAt_ < kMarkEvery) return;
  markedAt_ = Clock::now();
  const std::vector<std::int64_t> keptAs = outbox.toMark();
  PendingEvents* pending = pending_.get();
  lock.unlock();
  std::string error;
  const bool marked = pending->delivered(keptAs, &error);
  lock.lock();
  if (!marked) {
    if (error != markTrouble_) {
      Diagnostics::Warning("the journal cannot mark what the broker has: " + error +
                           "; it is tried again, and those events go again at the next start unless it works");
    }
    markTrouble_ = error;
    markAgainAt_ = Clock::now() + kAgainAfter;
    return;
  }
  if (!markTrouble_.empty()) Diagnostics::Info("the journal marks what the broker has again");
  markTrouble_.clear();
  outbox.marked(keptAs);
}
