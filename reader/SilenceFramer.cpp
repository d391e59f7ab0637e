/*
 * Gathers bytes in burst_ until they complete sound replies, fill kMaxBurst or are followed by
 * silence, then hands the burst to framer_, whose queue next() empties. Both silence limits count
 * from lastByte_, which only arriving bytes move.
 */
#include "SilenceFramer.h"

#include <algorithm>

void SilenceFramer::reset() {
  framer_.reset();
  burst_.clear();
}

void SilenceFramer::endBurst() {
  framer_.take(burst_.data(), burst_.size());
  burst_.clear();
}

void SilenceFramer::arrived(const std::uint8_t* data, std::size_t size, Clock::time_point now) {
  if (size == 0) return;
  lastByte_ = now;
  while (size > 0) {
    // At least 1: a burst that reaches kMaxBurst (9 * 16 = 144) is ended in the same pass.
    const std::size_t part = std::min(size, kMaxBurst - burst_.size());
    burst_.insert(burst_.end(), data, data + part);
    data += part;
    size -= part;
    if (burst_.size() == kMaxBurst || framer_.completesSoundReplies(burst_)) endBurst();
  }
}

void SilenceFramer::silentUntil(Clock::time_point now) {
  const auto silence = now - lastByte_;
  if (!burst_.empty() && silence >= kBurstEnd) {
    endBurst();
  }
  if (burst_.empty() && framer_.holdsFragment() && silence >= kQuiet) {
    framer_.take(nullptr, 0);  // a quiet poll: the fragment was no reply
  }
}

std::optional<std::chrono::milliseconds> SilenceFramer::dueIn(Clock::time_point now) const {
  std::chrono::milliseconds after;
  if (!burst_.empty()) {
    after = kBurstEnd;
  } else if (framer_.holdsFragment()) {
    after = kQuiet;
  } else {
    return std::nullopt;
  }
  // Rounded up, so that a wait of this length does not end just short of the limit.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastByte_ + after - now);
  return std::max(left, std::chrono::milliseconds(0));
}
