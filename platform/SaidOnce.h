#pragma once

#include <chrono>
#include <cstddef>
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
  explicit SaidOnce(Diagnostics::Priority priority = Diagnostics::Priority::Warning) : priority_(priority) {}

  // Says `text` unless `cause` is the cause said last and not cleared since.
  void say(const std::string& cause, const std::string& text);
  // The cause is gone: `text` (unless empty) is said when one was said,
  // and the next cause is said whatever it is.
  void clear(const std::string& text = {});
  // A cause was said and not cleared since.
  bool standing() const;

 private:
  Diagnostics::Priority priority_;
  mutable std::mutex mutex_;
  bool standing_ = false;
  std::string cause_;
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
