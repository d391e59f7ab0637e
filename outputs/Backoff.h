#pragma once

#include <algorithm>
#include <chrono>

// The waits between tries of something that keeps failing: the first wait,
// then each one twice the one before, never longer than the most; a success
// starts it again from the first.
class Backoff {
 public:
  using Delay = std::chrono::milliseconds;

  constexpr Backoff(Delay first, Delay most) : first_(first), most_(most), next_(first) {}

  // The wait before this try; the next one doubles.
  Delay next() {
    const Delay now = next_;
    next_ = std::min(next_ * 2, most_);
    return now;
  }
  void reset() { next_ = first_; }
  // No try has failed since the last reset.
  bool fresh() const { return next_ == first_; }

 private:
  Delay first_;
  Delay most_;
  Delay next_;
};
