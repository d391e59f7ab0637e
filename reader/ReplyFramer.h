#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ReaderReply.h"

// Cuts the byte stream of the reader into 9-byte replies, one poll's burst at
// a time. The reader sends a whole reply in a few milliseconds, far less than
// a poll, so a reply arrives in one burst or split across two neighbouring
// ones. On that the framing rests:
//
//   - a burst that leaves the held bytes a whole number of replies is framed
//     from its start (a split reply is put back together);
//   - otherwise the r bytes too many are either stray bytes in front of the
//     replies or the start of a reply at the end; the one of the two
//     framings whose replies carry their keys' own CRC more often wins, the
//     reading order on a tie;
//   - a quiet poll drops a partial reply: it was no reply, and decoding it
//     over an older reply's bytes would show a key that never touched.
//
// The CRC only chooses between two framings; a reply with a wrong CRC is
// still a reply. Replies waiting to be taken are bounded: a device that
// floods the line cannot grow memory. A caller that gives no more than
// room() loses none; what overflows beyond it is dropped and counted.
class ReplyFramer {
 public:
  static constexpr std::size_t kMaxWaiting = 16;

  // One poll's bytes, in arrival order; none for a quiet poll.
  void take(const std::uint8_t* data, std::size_t size);
  // The oldest complete reply not taken yet.
  std::optional<ReaderReply> next();
  // Forgets everything held: a new session starts.
  void reset();

  std::size_t dropped() const { return dropped_; }
  // Complete replies not taken yet.
  std::size_t waiting() const { return waiting_.size(); }
  // The most bytes take() can be given now without a reply overflowing:
  // as many whole replies as there is room for, plus the start of one more.
  std::size_t room() const;
  // True while the start of a reply waits for its rest.
  bool holdsFragment() const { return !held_.empty(); }
  // True when these bytes, after what is held, are a whole number of
  // replies that all carry their keys' own CRC: nothing more could change
  // how they are framed.
  bool completesSoundReplies(const std::vector<std::uint8_t>& bytes) const;

 private:
  void queueReply(std::size_t from, std::size_t count);

  // The bytes not framed yet: between polls, at most 8 bytes of a reply
  // not complete yet.
  std::vector<std::uint8_t> held_;
  std::deque<ReaderReply> waiting_;
  std::size_t dropped_ = 0;
};
