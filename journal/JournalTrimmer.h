#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "JournalClock.h"
#include "JournalTrouble.h"
#include "SaidOnce.h"

class Journal;

// What one round of trimming did.
struct TrimRound {
  long long aged = 0;     // delivered events removed by age
  long long sized = 0;    // delivered events removed for the size
  long long dropped = 0;  // events that waited for the broker, removed for the size
  bool clockBehind = false;  // the clock is behind the newest event: nothing removed by age
  bool damaged = false;
  std::string failure;  // why the round could not run or ended early, if it did
};

// Keeps a journal within its bounds, on a thread and a connection of its
// own, so that reading never waits for it: events kept longer ago than
// `keep` are removed, and the oldest go while the journal is larger than
// `maxBytes`. Events that wait for the broker are never removed by age;
// only the size can force them out, and then the number dropped is said
// (the first at once, then at most once a minute, the rest at the end).
// Removal goes in small batches, each its own short transaction, and an
// event being kept goes before the next batch. Looks at start, every
// kEvery and after each large growth; notices a file deleted, replaced or
// damaged under the reader, and then sets the journal aside. A stop ends it
// between two batches.
class JournalTrimmer {
 public:
  static constexpr std::chrono::minutes kEvery{1};
  static constexpr int kBatch = 250;

  JournalTrimmer(Journal& journal, std::chrono::hours keep, std::int64_t maxBytes);
  ~JournalTrimmer();
  JournalTrimmer(const JournalTrimmer&) = delete;
  JournalTrimmer& operator=(const JournalTrimmer&) = delete;

  // One round, on the caller's thread (tests). `letGo` is called before
  // each batch, to let a writer in first; `clock` is the time of now.
  static TrimRound Trim(const std::string& file, std::chrono::hours keep, std::int64_t maxBytes,
                        const std::function<bool()>& stopped, const std::function<void()>& letGo = nullptr,
                        const ClockReading& clock = ReadClock());

 private:
  void run();
  void round();
  void wake();
  void sayDropped(bool atTheEnd);

  Journal& journal_;
  std::chrono::hours keep_;
  std::int64_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  bool woken_ = false;
  SaidOnce behind_{Diagnostics::Priority::Info};  // the clock behind the newest event, said once
  long long unsaidDropped_ = 0;
  bool saidDropped_ = false;
  std::chrono::steady_clock::time_point saidDroppedAt_;
  TroubleReport trouble_;
  std::thread thread_;
};
