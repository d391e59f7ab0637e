#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Keeps a journal within its bounds, on a thread and a connection of its
// own, so that reading never waits for it: events kept longer ago than
// `keep` are removed, and the oldest go while the journal is larger than
// `maxBytes`. Events that wait for the broker are never removed by age;
// only the size can force them out, and then the number dropped is said.
// Removal goes in small batches, each its own short transaction. Looks at
// start and then every kEvery; a stop ends it between two batches.
class JournalTrimmer {
 public:
  static constexpr std::chrono::minutes kEvery{60};
  static constexpr int kBatch = 1000;

  JournalTrimmer(std::string file, std::chrono::hours keep, std::int64_t maxBytes);
  ~JournalTrimmer();
  JournalTrimmer(const JournalTrimmer&) = delete;
  JournalTrimmer& operator=(const JournalTrimmer&) = delete;

  // One round, on the caller's thread: for tests.
  static void Trim(const std::string& file, std::chrono::hours keep, std::int64_t maxBytes,
                   const std::function<bool()>& stopped);

 private:
  void run();

  std::string file_;
  std::chrono::hours keep_;
  std::int64_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::thread thread_;
};
