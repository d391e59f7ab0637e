/*
 * Takes key lists as messages, checks them on a worker thread and puts the good ones in force for
 * other threads. hear() leaves a text in waiting_ and wakes run(), which passes it to take(); that
 * refuses it, or keeps it on disk, swaps inForce_ under mutex_ and raises changed_. The read
 * loop's thread then moves seen_ to the new list in follow(). loadCopy() belongs before the first
 * hear(), because it puts the copy in force whatever list is there already.
 */
#include "KeyListFollower.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "Diagnostics.h"
#include "KeyBookFile.h"
#include "NamedFile.h"

namespace {

// The keys of `after` not in `before`.
std::size_t Added(const KeyBook& before, const KeyBook& after) {
  // Compares w1 names only: a key with a new name or new rules is not counted as added.
  std::size_t added = 0;
  for (const auto& entry : after.names()) added += before.names().count(entry.first) == 0 ? 1 : 0;
  return added;
}

}  // namespace

// The thread starts inside the initializer list, so thread_ must stay the last member: run() uses
// the mutex, the condition and the lists at once.
KeyListFollower::KeyListFollower(Setup setup) : setup_(std::move(setup)), thread_([this] { run(); }) {}

KeyListFollower::~KeyListFollower() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, or the worker could test stop_, miss the notify and then sleep on.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // The worker has ended, so its counter can be read here without a lock.
  if (refusedSince_ > 0) {
    Diagnostics::Warning(setup_.name + ": " + std::to_string(refusedSince_) + " more refused the same way");
  }
}

bool KeyListFollower::loadCopy() {
  if (setup_.copyFile.empty()) return false;
  std::string why;
  const auto text = NamedFile::ReadWhole(setup_.copyFile, KeyBookFile::kMaxSize, &why);
  if (!text) {
    Diagnostics::Warning("no copy of " + setup_.name + " to start from (" + setup_.copyFile + ": " + why +
                         "): no key is known until the broker brings the list");
    return false;
  }
  const KeyListReading reading = ReadKeyList(*text, setup_.secret, "the copy " + setup_.copyFile);
  if (reading.verdict != KeyListVerdict::Taken) {
    Diagnostics::Warning(reading.why + ": no key is known until the broker brings the list");
    return false;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  inForce_ = reading.book;
  // With this hash set, take() passes over a message that brings the same text as the copy.
  inForceHash_ = KeyListHash(*text);
  changed_.raise();
  Diagnostics::Info(setup_.name + ": " + std::to_string(inForce_->size()) + " key(s) from the copy " +
                    setup_.copyFile + " (" + inForceHash_ + ")");
  return true;
}

void KeyListFollower::hear(std::string payload) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = std::move(payload);  // the one before, unread, is dropped
  }
  wake_.notify_all();
}

std::shared_ptr<const KeyBook> KeyListFollower::shared() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return inForce_;
}

const KeyBook* KeyListFollower::current() {
  // seen_ owns the list, so the pointer given out stays good until follow() replaces it, even when
  // a newer list is in force.
  if (!seen_) seen_ = shared();
  return seen_.get();
}

bool KeyListFollower::follow() {
  // Lowered before the list is fetched: one that comes into force in between raises it again. The
  // other order could wipe out that signal.
  changed_.lower();
  const std::shared_ptr<const KeyBook> now = shared();
  if (seen_ == now) return false;
  seen_ = now;
  return true;
}

void KeyListFollower::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || waiting_; });
    if (stop_) return;
    const std::string text = std::move(*waiting_);
    waiting_.reset();
    // take() locks mutex_ itself, and hear() must not wait while a list is read.
    lock.unlock();
    take(text);
    lock.lock();
    // Spaced: a flood is read a few times a second, whatever it holds.
    wake_.wait_for(lock, kSpacing, [this] { return stop_; });
  }
}

void KeyListFollower::take(const std::string& text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!inForceHash_.empty() && KeyListHash(text) == inForceHash_) return;
  }
  const KeyListReading reading = ReadKeyList(text, setup_.secret, setup_.name);
  if (reading.verdict != KeyListVerdict::Taken) {
    refuse(reading.verdict, reading.why);
    return;
  }
  std::string why;
  // Written with no lock held, so that shared() and hear() do not wait for the disk. A failure is
  // only said, and the list still comes into force.
  if (!keep(text, &why)) {
    Diagnostics::Warning(setup_.name + " is in force but not kept on disk (" + why +
                         "): after a restart with the broker away the copy before it counts");
  }
  Change change;
  change.to = KeyListHash(text);
  change.keys = reading.book->size();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    change.from = inForceHash_;
    change.added = Added(*inForce_, *reading.book);
    // Old plus added less new: 5 keys before, 1 added and 4 now means 2 removed. Adding first
    // keeps the unsigned sum from passing below zero.
    change.removed = inForce_->size() + change.added - reading.book->size();
    inForce_ = reading.book;
    inForceHash_ = change.to;
  }
  // Raised only after the swap, so that a woken follow() finds the new list.
  changed_.raise();
  if (refusedSince_ > 0) {
    Diagnostics::Warning(setup_.name + ": " + std::to_string(refusedSince_) + " more refused the same way");
  }
  // A good list ends the run of refusals, so the next one is said even if its reason is the same
  // as before.
  refusalSaid_.reset();
  refusedSince_ = 0;
  Diagnostics::Info(setup_.name + " is in force: " + std::to_string(change.keys) + " key(s), " +
                    std::to_string(change.added) + " added, " + std::to_string(change.removed) + " taken away (" +
                    (change.from.empty() ? std::string("none") : change.from) + " -> " + change.to + ")");
  if (setup_.applied) setup_.applied(change);
}

void KeyListFollower::refuse(KeyListVerdict verdict, const std::string& why) {
  // Only the verdict is compared, so two unreadable lists with different errors count as the same
  // reason. An empty refusalSaid_ equals no verdict.
  if (refusalSaid_ == verdict) {
    ++refusedSince_;
    return;
  }
  if (refusedSince_ > 0) {
    Diagnostics::Warning(setup_.name + ": " + std::to_string(refusedSince_) + " more refused the same way");
  }
  refusalSaid_ = verdict;
  refusedSince_ = 0;
  Diagnostics::Warning(why + ": refused; the list in force stays");
}

// Through a new file renamed over the copy: a failure leaves the old one.
bool KeyListFollower::keep(const std::string& text, std::string* why) const {
  if (setup_.copyFile.empty()) return true;
  const std::string fresh = setup_.copyFile + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the check, so that an error in writing the buffered bytes shows in the
    // stream's state.
    out.flush();
    if (!out) {
      *why = "cannot write " + fresh;
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(fresh, setup_.copyFile, error);
  if (error) {
    *why = "cannot rename " + fresh + ": " + error.message();
    return false;
  }
  return true;
}
