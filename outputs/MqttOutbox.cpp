/*
 * Orders the events waiting for the broker from two sources: those held in memory_ and those read
 * ahead from the journal into read_. next() offers one event, and sent() or setAside() relies on
 * that offer to move past it; answer() then settles what is in flight by its id. Journal events
 * the broker took stay in toMark_ until marked(), so reading the journal again does not send them
 * twice. A rewind starts both sources again from the beginning.
 */
#include "MqttOutbox.h"

#include <algorithm>

namespace {

template <typename Entries>
auto FirstFrom(Entries& entries, std::uint64_t order) {
  return std::lower_bound(entries.begin(), entries.end(), order,
                          [](const auto& e, std::uint64_t o) { return e.order < o; });
}

}  // namespace

bool MqttOutbox::add(Message message) {
  memory_.push_back({nextOrder_++, lastKept_, std::move(message)});
  if (memory_.size() <= capacity_) return false;
  const std::uint64_t oldest = memory_.front().order;
  // The dropped event gives up its place in the window, and a later answer to its id finds nothing
  // in answer().
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    it = it->second.held && it->second.key == static_cast<std::int64_t>(oldest) ? inFlight_.erase(it) : std::next(it);
  }
  memory_.pop_front();
  ++dropped_;
  return true;
}

void MqttOutbox::kept(std::int64_t keptAs) {
  lastKept_ = std::max(lastKept_, keptAs);
}

bool MqttOutbox::wantsJournal() const {
  return journal_ && read_.size() < kReadAhead / 2 && (!caughtUp_ || cursor_ < lastKept_);
}

void MqttOutbox::fromJournal(std::vector<std::pair<std::int64_t, Message>> read, std::size_t asked,
                             std::int64_t lastKeptThen) {
  const std::size_t count = read.size();
  for (auto& [keptAs, message] : read) {
    if (keptAs <= cursor_) continue;
    // A refused event the reading passed by is no longer waiting there
    // (the journal's cap took it): no longer counted.
    refusedKept_.erase(refusedKept_.upper_bound(cursor_), refusedKept_.lower_bound(keptAs));
    cursor_ = keptAs;
    // Taken on this run already, and not marked yet: not sent twice.
    if (toMark_.count(keptAs) != 0) continue;
    read_.emplace_back(keptAs, std::move(message));
  }
  // Fewer than asked: every event kept up to then was read.
  if (count < asked) {
    caughtUp_ = true;
    const std::int64_t last = cursor_;
    // With cursor_ at 7 and lastKeptThen at 9, nothing waits at 8 or 9: the cursor moves to 9,
    // which lets held events whose after is 9 go, and refusals at 8 and 9 are forgotten.
    cursor_ = std::max(cursor_, lastKeptThen);
    refusedKept_.erase(refusedKept_.upper_bound(last), refusedKept_.upper_bound(cursor_));
  }
}

MqttOutbox::Entry* MqttOutbox::nextHeld() {
  auto it = FirstFrom(memory_, firstUnsent_);
  while (it != memory_.end() && it->sent) ++it;
  // An order number, not a position, so erasing entries does not upset it; with all sent it names
  // the next event to be added.
  firstUnsent_ = it == memory_.end() ? nextOrder_ : it->order;
  return it == memory_.end() ? nullptr : &*it;
}

const MqttOutbox::Message* MqttOutbox::next(std::size_t window) {
  if (retrying_) {
    if (!inFlight_.empty()) return nullptr;
    rewind();
    if (journal_) return nullptr;  // the journal is read again first
  }
  if (inFlight_.size() >= window) return nullptr;
  // With after at 5, a held event waits until cursor_ reaches 5 and read_ is empty or begins at 6
  // or later.
  const Entry* held = nextHeld();
  // A held event goes once every kept event before it was read and sent.
  if (held != nullptr &&
      (!journal_ || (cursor_ >= held->after && (read_.empty() || read_.front().first > held->after)))) {
    offeredHeld_ = true;
    return &held->message;
  }
  if (read_.empty()) return nullptr;
  offeredHeld_ = false;
  return &read_.front().second;
}

void MqttOutbox::sent(int id) {
  if (offeredHeld_) {
    Entry* held = nextHeld();
    held->sent = true;
    inFlight_[id] = {true, static_cast<std::int64_t>(held->order)};
  } else {
    inFlight_[id] = {false, read_.front().first};
    read_.pop_front();
  }
}

void MqttOutbox::setAside() {
  if (offeredHeld_) {
    Entry* held = nextHeld();
    // Marked sent without entering inFlight_: no answer is awaited, and next() passes it by until
    // a rewind.
    held->sent = true;
    held->refused = true;
  } else {
    refusedKept_.insert(read_.front().first);
    read_.pop_front();
  }
}

std::deque<MqttOutbox::Entry>::iterator MqttOutbox::find(std::uint64_t order) {
  const auto it = FirstFrom(memory_, order);
  return it != memory_.end() && it->order == order ? it : memory_.end();
}

bool MqttOutbox::answer(int id, bool taken) {
  const auto flight = inFlight_.find(id);
  if (flight == inFlight_.end()) return false;
  const Flight f = flight->second;
  inFlight_.erase(flight);
  if (f.held) {
    const auto it = find(static_cast<std::uint64_t>(f.key));
    if (it == memory_.end()) return true;  // dropped meanwhile
    if (taken) {
      memory_.erase(it);
    } else {
      it->refused = true;
    }
  } else if (taken) {
    toMark_.insert(f.key);
    refusedKept_.erase(f.key);
  } else {
    refusedKept_.insert(f.key);
  }
  return true;
}

void MqttOutbox::newConnection() {
  // Unanswered events count as unsent again, so one the broker took just before its answer was
  // lost can be sent twice.
  inFlight_.clear();
  rewind();
}

void MqttOutbox::rewind() {
  retrying_ = false;
  for (Entry& e : memory_) e.sent = false;
  firstUnsent_ = 0;
  if (journal_) {
    read_.clear();
    cursor_ = 0;
    caughtUp_ = false;
  }
}

void MqttOutbox::marked(const std::vector<std::int64_t>& keptAs) {
  for (const std::int64_t k : keptAs) toMark_.erase(k);
}

bool MqttOutbox::idle() const {
  if (!inFlight_.empty() || !read_.empty() || wantsJournal()) return false;
  if (journal_ && (!caughtUp_ || cursor_ < lastKept_)) return false;
  const auto from = FirstFrom(memory_, firstUnsent_);
  // A refused event has its sent flag set, so it does not hold this up until a rewind clears the
  // flag.
  return std::none_of(from, memory_.end(), [](const Entry& e) { return !e.sent; });
}

std::size_t MqttOutbox::refused() const {
  return refusedKept_.size() +
         static_cast<std::size_t>(std::count_if(memory_.begin(), memory_.end(), [](const Entry& e) { return e.refused; }));
}
