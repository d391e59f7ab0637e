#include "ReplyFramer.h"

#include <algorithm>

#include "Crc8.h"

namespace {

ReaderReply ReplyAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  ReaderReply reply{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kReplySize, reply.begin());
  return reply;
}

// How many of the `count` replies framed from `offset` carry their own CRC.
std::size_t SoundReplies(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                         std::size_t count) {
  std::size_t sound = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sound += ReplyCrcOk(ReplyAt(bytes, offset + i * kReplySize)) ? 1 : 0;
  }
  return sound;
}

}  // namespace

void ReplyFramer::take(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    held_.clear();
    return;
  }
  held_.insert(held_.end(), data, data + size);
  const std::size_t whole = held_.size() / kReplySize;
  const std::size_t extra = held_.size() % kReplySize;
  if (whole == 0) {
    return;
  }
  // Stray bytes in front (dropped), or the start of a reply at the end
  // (kept for the next poll).
  const bool straysInFront = extra != 0 && SoundReplies(held_, extra, whole) > SoundReplies(held_, 0, whole);
  queueReply(straysInFront ? extra : 0, whole);
  const std::size_t keep = straysInFront ? 0 : extra;
  held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(keep));
}

bool ReplyFramer::completesSoundReplies(const std::vector<std::uint8_t>& bytes) const {
  std::vector<std::uint8_t> all = held_;
  all.insert(all.end(), bytes.begin(), bytes.end());
  const std::size_t whole = all.size() / kReplySize;
  return whole > 0 && all.size() % kReplySize == 0 && SoundReplies(all, 0, whole) == whole;
}

void ReplyFramer::queueReply(std::size_t from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (waiting_.size() >= kMaxWaiting) {
      dropped_ += count - i;
      return;
    }
    waiting_.push_back(ReplyAt(held_, from + i * kReplySize));
  }
}

std::size_t ReplyFramer::room() const {
  // held_ is less than a reply between calls, so this is never negative.
  return (kMaxWaiting - waiting_.size()) * kReplySize + (kReplySize - 1) - held_.size();
}

std::optional<ReaderReply> ReplyFramer::next() {
  if (waiting_.empty()) {
    return std::nullopt;
  }
  const ReaderReply reply = waiting_.front();
  waiting_.pop_front();
  return reply;
}

void ReplyFramer::reset() {
  held_.clear();
  waiting_.clear();
}
