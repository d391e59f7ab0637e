#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ReplyFramer.h"

// The reader's replies framed as its bytes arrive, for a program that waits
// on the line rather than polling it. The framing is ReplyFramer's, with a
// poll's burst read as the bytes between two silences of the line:
//
//   - bytes that make whole replies, each with its key's own CRC, are framed
//     at once: a key becomes an event the moment its ninth byte is in;
//   - anything else is framed when the line has been silent for kBurstEnd;
//   - a fragment still waiting after kQuiet of silence was no reply, as a
//     quiet poll decides in the window.
//
// kBurstEnd: the reader sends a reply's 9 bytes back to back (about 10 ms at
// 9600 bit/s, 11 bits a character), but a USB adapter hands them over in
// packets, by default every 16 ms (FTDI's latency timer), so one reply may
// come in two packets 16 ms apart. 40 ms outlasts two such packets and is
// still far below the time between two touches. kQuiet: the window's poll.
class SilenceFramer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kBurstEnd{40};
  static constexpr std::chrono::milliseconds kQuiet{400};
  // A line that never falls silent is framed every this many bytes: as
  // many replies as wait to be taken, so a caller that takes them after
  // each arrival loses none.
  static constexpr std::size_t kMaxBurst = kReplySize * ReplyFramer::kMaxWaiting;

  // Forgets everything: a new session starts.
  void reset();
  // Bytes that arrived at `now`.
  void arrived(const std::uint8_t* data, std::size_t size, Clock::time_point now);
  // The line was silent until `now`: ends a burst, drops a fragment.
  void silentUntil(Clock::time_point now);
  // How long until silentUntil() has something to do; nothing when only
  // new bytes can change anything.
  std::optional<std::chrono::milliseconds> dueIn(Clock::time_point now) const;
  // The oldest framed reply not taken yet.
  std::optional<ReaderReply> next() { return framer_.next(); }

 private:
  void endBurst();

  ReplyFramer framer_;
  std::vector<std::uint8_t> burst_;  // the bytes since the last silence
  Clock::time_point lastByte_{};
};
