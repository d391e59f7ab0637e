#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "Diagnostics.h"

// How a message is said once, for every part that says one: a trouble of
// ours is said once for each cause, again only when the cause changes or
// after it cleared (SaidOnce); what comes from outside, whose cause another
// client picks, at most once a period with a count (SaidSeldom). Both may
// be used from any thread.

class SaidOnce {
 public:
  // `causes`: how many of the last causes are remembered, for a trouble
  // that has several at once (a broker that refuses one event as too large
  // and another as not authorized); one unless given.
  explicit SaidOnce(Diagnostics::Priority priority = Diagnostics::Priority::Warning, std::size_t causes = 1)
      : priority_(priority), most_(causes) {}

  // Says `text` unless `cause` is among the last causes said since the
  // last clear().
  void say(const std::string& cause, const std::string& text);
  // The trouble is gone: `text` (unless empty) is said, as `priority`,
  // when a cause was said, and every cause is said again from now on.
  void clear(const std::string& text = {}, Diagnostics::Priority priority = Diagnostics::Priority::Info);
  // A cause was said and not cleared since.
  bool standing() const;

 private:
  Diagnostics::Priority priority_;
  std::size_t most_;
  mutable std::mutex mutex_;
  std::deque<std::string> causes_;  // said since the last clear, the latest last
};

class SaidSeldom {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SaidSeldom(Clock::duration every = std::chrono::minutes(1),
                      Diagnostics::Priority priority = Diagnostics::Priority::Warning)
      : every_(every), priority_(priority) {}
  // What came after the last line said is counted in a line of its own.
  ~SaidSeldom();
  SaidSeldom(const SaidSeldom&) = delete;
  SaidSeldom& operator=(const SaidSeldom&) = delete;

  // Says `text` at once if nothing was said in the last period, with the
  // count of those let go meanwhile; else counts it.
  void say(const std::string& text, Clock::time_point now = Clock::now());

 private:
  Clock::duration every_;
  Diagnostics::Priority priority_;
  std::mutex mutex_;
  bool said_ = false;
  Clock::time_point saidAt_{};
  std::size_t letGo_ = 0;
  std::string last_;
};
