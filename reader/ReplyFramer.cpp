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

void ReplyFramer::Take(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    partial_.clear();
    return;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(partial_.size() + size);
  bytes.insert(bytes.end(), partial_.begin(), partial_.end());
  bytes.insert(bytes.end(), data, data + size);
  partial_.clear();

  const std::size_t whole = bytes.size() / kReplySize;
  const std::size_t extra = bytes.size() % kReplySize;
  if (whole == 0) {
    partial_ = std::move(bytes);
    return;
  }
  if (extra != 0 && SoundReplies(bytes, extra, whole) > SoundReplies(bytes, 0, whole)) {
    Emit(bytes, extra, whole);  // stray bytes in front: dropped
    return;
  }
  Emit(bytes, 0, whole);
  partial_.assign(bytes.end() - static_cast<std::ptrdiff_t>(extra), bytes.end());
}

void ReplyFramer::Emit(const std::vector<std::uint8_t>& bytes, std::size_t from,
                       std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (waiting_.size() >= kMaxWaiting) {
      dropped_ += count - i;
      return;
    }
    waiting_.push_back(ReplyAt(bytes, from + i * kReplySize));
  }
}

std::optional<ReaderReply> ReplyFramer::Next() {
  if (waiting_.empty()) {
    return std::nullopt;
  }
  const ReaderReply reply = waiting_.front();
  waiting_.pop_front();
  return reply;
}

void ReplyFramer::Reset() {
  partial_.clear();
  waiting_.clear();
}
