// The byte stream of the reader, poll by poll, against the lines that must
// come out: split replies, stray bytes, fragments, queues, wrong CRCs, a
// flood and a device that goes away.
#include <gtest/gtest.h>

#include <cstdio>

#include "Crc8.h"
#include "FakeSerialLine.h"
#include "ReaderConnection.h"
#include "FormatReaderLine.h"
#include "ReaderError.h"
#include "SilenceFramer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A key's reply with the CRC the key itself holds.
Bytes Reply(std::uint8_t family, std::uint64_t serial, std::uint8_t number) {
  ReaderReply r{};
  for (int i = 0; i < 6; ++i) {
    r[static_cast<std::size_t>(6 - i)] = static_cast<std::uint8_t>(serial >> (8 * i));
  }
  r[7] = family;
  r[8] = number;
  r[0] = KeyCrc(r);
  return {r.begin(), r.end()};
}

const Bytes kA = Reply(0x01, 0x0000016B8E22, 3);
const Bytes kB = Reply(0x0C, 0x000000A1B2C3, 3);
const std::string kLineA = "  3   DS1990    0000016B8E22    23";
const std::string kLineB = "  3   DS1996    000000A1B2C3    29";
// kA with a CRC the key cannot hold: still a key's line.
const Bytes kBad = [] { Bytes b = kA; b[0] = 0x99; return b; }();
const std::string kLineBad = "  3   DS1990    0000016B8E22    99";

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Head(const Bytes& b, std::size_t n) { return {b.begin(), b.begin() + static_cast<long>(n)}; }
Bytes Tail(const Bytes& b, std::size_t n) { return {b.begin() + static_cast<long>(n), b.end()}; }
Bytes Strays(std::size_t n) { return Bytes(n, 0xE7); }

struct Case {
  std::string name;
  std::vector<Bytes> polls;         // what arrives before each poll; {} is a quiet poll
  std::vector<std::string> lines;   // what each poll returns; "" for no line
};

std::vector<Case> Cases() {
  std::vector<Case> cases{
      {"whole reply", {kA, {}}, {kLineA, ""}},
      {"queued replies, one per poll", {Cat({kA, kB, kA}), {}, {}, {}}, {kLineA, kLineB, kLineA, ""}},
      {"a key every poll after a stray byte", {Strays(1), kA, kB, kA}, {"", kLineA, kLineB, kLineA}},
      {"fragment never completed", {Head(kA, 5), {}, {}}, {"", "", ""}},
      {"fragment after a reply is no line", {kA, {0xAA, 0xBB, 0xCC}, {}}, {kLineA, "", ""}},
      {"wrong CRC is still a line", {kBad}, {kLineBad}},
      {"wrong CRC split in two", {Head(kBad, 4), Tail(kBad, 4)}, {"", kLineBad}},
      {"reply then the start of the next", {Cat({kA, Head(kB, 3)}), Tail(kB, 3)}, {kLineA, kLineB}},
      // Neither framing of the 12 bytes is sound: the reading order wins, so
      // the next key's start is kept for its rest.
      {"wrong CRC then the start of the next", {Cat({kBad, Head(kB, 3)}), Tail(kB, 3)}, {kLineBad, kLineB}},
  };
  for (std::size_t at = 1; at < kReplySize; ++at) {
    const std::string n = std::to_string(at);
    cases.push_back({"split after byte " + n, {Head(kA, at), Tail(kA, at)}, {"", kLineA}});
    cases.push_back({n + " stray bytes alone", {Strays(at), {}, kA}, {"", "", kLineA}});
    cases.push_back({n + " stray bytes in front", {Cat({Strays(at), kB})}, {kLineB}});
  }
  return cases;
}

TEST(ReplyFraming, EveryStreamGivesItsKeysLines) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    FakeSerialLine line;
    ReaderConnection connection(line, [](std::chrono::milliseconds) {});
    connection.OpenPort();
    connection.WakeReader();
    ASSERT_EQ(c.polls.size(), c.lines.size());
    for (std::size_t i = 0; i < c.polls.size(); ++i) {
      line.queue(c.polls[i]);
      EXPECT_EQ(connection.Poll().value_or(""), c.lines[i]) << "poll " << i;
    }
  }
}

TEST(ReplyFraming, BytesFromBeforeTheWakeByteAreNoReply) {
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  line.queue(Head(kB, 6));  // left on the line by an earlier session
  connection.WakeReader();
  line.queue(kA);
  EXPECT_EQ(connection.Poll(), kLineA);
}

// A backlog, poll by poll, as the window takes it: each poll's line, then
// CatchUp() while more than kMaxLag wait. Every reply comes out once, in
// order; a poll that is behind shows several.
struct BacklogCase {
  std::string name;
  std::vector<Bytes> polls;                      // what arrives before each poll
  std::vector<std::vector<std::string>> lines;   // what each poll shows
};

// n replies, each its own key (the number under "№" counts them from `from`).
Bytes Replies(std::size_t n, std::uint8_t from = 1) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) {
    const Bytes r = Reply(0x01, 0x0000016B8E22, static_cast<std::uint8_t>(from + i));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}
// The number is shown in hex, as the reader's own lines show it.
std::string Line(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "  %X", number & 0xFF);
  return text + std::string("   DS1990    0000016B8E22    23");
}
std::vector<std::string> Lines(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back(Line(n));
  return out;
}

TEST(ReplyFraming, ABacklogComesOutWholeAndInOrder) {
  static_assert(ReaderConnection::kMaxLag == 2, "the table's lines follow a lag of two");
  const std::vector<BacklogCase> cases{
      {"three at once: one per poll", {Replies(3), {}, {}, {}}, {Lines(1, 1), Lines(2, 2), Lines(3, 3), {}}},
      {"four at once: the poll behind shows two", {Replies(4), {}, {}}, {Lines(1, 2), Lines(3, 3), Lines(4, 4)}},
      // 40 replies 50 ms apart against a poll every 400 ms.
      {"eight a poll",
       {Replies(8, 1), Replies(8, 9), Replies(8, 17), Replies(8, 25), Replies(8, 33), {}, {}},
       {Lines(1, 6), Lines(7, 14), Lines(15, 22), Lines(23, 30), Lines(31, 38), Lines(39, 39), Lines(40, 40)}},
      // More than the framer holds: the read stops at its room, mid-reply,
      // and the rest comes with the next poll.
      {"twenty at once",
       {Replies(20), {}, {}, {}},
       {Lines(1, 14), Lines(15, 18), Lines(19, 19), Lines(20, 20)}},
      {"a backlog with a reply split across polls",
       {Cat({Replies(5), Head(Replies(1, 6), 4)}), Tail(Replies(1, 6), 4), {}, {}},
       {Lines(1, 3), Lines(4, 4), Lines(5, 5), Lines(6, 6)}},
  };
  for (const BacklogCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSerialLine line;
    ReaderConnection connection(line, [](std::chrono::milliseconds) {});
    connection.OpenPort();
    connection.WakeReader();
    ASSERT_EQ(c.polls.size(), c.lines.size());
    for (std::size_t i = 0; i < c.polls.size(); ++i) {
      line.queue(c.polls[i]);
      std::vector<std::string> shown;
      if (const auto first = connection.Poll()) shown.push_back(*first);
      while (const auto more = connection.CatchUp()) shown.push_back(*more);
      EXPECT_EQ(shown, c.lines[i]) << "poll " << i;
    }
    EXPECT_TRUE(line.incoming.empty());
  }
}

// A device that floods the line: each poll takes a bounded burst and what
// the framer holds stays bounded, yet nothing is dropped, whether the polls
// take one line each for a while or catch up.
TEST(ReplyFraming, AFloodIsBoundedAndLosesNothing) {
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  const Bytes flood = Replies(1000);  // the numbers wrap past 255
  line.queue(flood);
  std::vector<std::string> shown;
  for (int i = 0; i < 20; ++i) {
    const std::size_t before = line.incoming.size();
    shown.push_back(connection.Poll().value_or("none"));
    EXPECT_LE(before - line.incoming.size(), ReaderConnection::kMaxBurst);
  }
  for (int polls = 0; !line.incoming.empty() || shown.size() < 1000; ++polls) {
    ASSERT_LT(polls, 1000) << "the flood never drained";
    const std::size_t before = line.incoming.size();
    if (const auto first = connection.Poll()) shown.push_back(*first);
    while (const auto more = connection.CatchUp()) shown.push_back(*more);
    EXPECT_LE(before - line.incoming.size(), ReaderConnection::kMaxBurst);
  }
  ASSERT_EQ(shown.size(), 1000u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i], Line(static_cast<int>(1 + i))) << "reply " << i;
  }
}

// The same streams read as they arrive, a poll's burst now the bytes
// before a silence: each poll's bytes come 300 ms after the last ones (a
// quiet poll makes a 600 ms silence), and every key's line comes out, in
// order, and nothing else.
TEST(SilenceFraming, EveryStreamGivesItsKeysLinesInOrder) {
  using namespace std::chrono_literals;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    SilenceFramer framer;
    std::vector<std::string> got;
    const auto take = [&] {
      while (const auto reply = framer.next()) got.push_back(FormatReaderLine(*reply));
    };
    SilenceFramer::Clock::time_point t{};
    for (const Bytes& bytes : c.polls) {
      framer.arrived(bytes.data(), bytes.size(), t);
      take();
      for (const auto later : {50ms, 299ms}) {
        framer.silentUntil(t + later);
        take();
      }
      t += 300ms;
    }
    framer.silentUntil(t + 1s);
    take();
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      if (!line.empty()) expected.push_back(line);
    }
    EXPECT_EQ(got, expected);
  }
}

// A reset forgets a fragment, whether its burst is still open or already
// went to the framing: the next reply stands alone.
TEST(SilenceFraming, AResetForgetsAFragmentWhereverItWaits) {
  using namespace std::chrono_literals;
  for (const bool burstEnded : {false, true}) {
    SCOPED_TRACE(burstEnded);
    const SilenceFramer::Clock::time_point t{};
    SilenceFramer framer;
    framer.arrived(kA.data(), 5, t);
    if (burstEnded) framer.silentUntil(t + 40ms);
    framer.reset();
    EXPECT_EQ(framer.dueIn(t + 40ms), std::nullopt);
    framer.arrived(kB.data(), kB.size(), t + 1s);
    framer.silentUntil(t + 3s);
    std::vector<std::string> got;
    while (const auto reply = framer.next()) got.push_back(FormatReaderLine(*reply));
    EXPECT_EQ(got, std::vector<std::string>{kLineB});
  }
}

// When each line comes: a sound reply the moment its ninth byte is in; one
// that needs the silence to be framed (a wrong CRC, stray bytes in front)
// once the line was quiet for kBurstEnd, which outlasts a USB adapter's
// 16 ms packets; and the wait the reader's loop gets told.
TEST(SilenceFraming, ASoundReplyIsALineAtOnceAndTheRestAtTheSilence) {
  using namespace std::chrono_literals;
  const SilenceFramer::Clock::time_point t{};
  SilenceFramer framer;
  EXPECT_EQ(framer.dueIn(t), std::nullopt);  // nothing to wait for but bytes
  framer.arrived(kA.data(), 5, t);
  EXPECT_EQ(framer.dueIn(t + 10ms), 30ms);
  framer.arrived(kA.data() + 5, 4, t + 16ms);  // the next USB packet
  EXPECT_EQ(FormatReaderLine(framer.next().value()), kLineA);
  EXPECT_EQ(framer.dueIn(t + 16ms), std::nullopt);

  const Bytes strayThenKey = Cat({Strays(2), kB});
  framer.arrived(strayThenKey.data(), strayThenKey.size(), t + 1s);
  framer.silentUntil(t + 1s + 39ms);
  EXPECT_EQ(framer.next(), std::nullopt);
  framer.silentUntil(t + 1s + 40ms);
  EXPECT_EQ(FormatReaderLine(framer.next().value()), kLineB);

  framer.arrived(kBad.data(), kBad.size(), t + 2s);
  EXPECT_EQ(framer.next(), std::nullopt);
  EXPECT_EQ(framer.dueIn(t + 2s), 40ms);
  framer.silentUntil(t + 2s + 40ms);
  EXPECT_EQ(FormatReaderLine(framer.next().value()), kLineBad);

  framer.arrived(kA.data(), 3, t + 3s);
  framer.silentUntil(t + 3s + 40ms);
  EXPECT_EQ(framer.dueIn(t + 3s + 40ms), 360ms);  // a fragment, until a quiet poll's time
  framer.silentUntil(t + 3s + 400ms);
  EXPECT_EQ(framer.dueIn(t + 3s + 400ms), std::nullopt);
}

// A line that never falls silent still gives bounded bursts and memory.
TEST(SilenceFraming, ALineThatNeverFallsSilentIsFramedAndBounded) {
  SilenceFramer framer;
  Bytes flood;
  for (int i = 0; i < 1000; ++i) flood.insert(flood.end(), kBad.begin(), kBad.end());
  std::size_t lines = 0;
  for (std::size_t at = 0; at < flood.size(); at += 64) {
    framer.arrived(flood.data() + at, std::min<std::size_t>(64, flood.size() - at), {});
    while (framer.next()) ++lines;
  }
  framer.silentUntil(SilenceFramer::Clock::time_point{} + std::chrono::seconds(1));  // the rest, at last
  while (framer.next()) ++lines;
  EXPECT_EQ(lines, 1000u);
}

TEST(ReaderLost, SwitchesOffClosesAndSaysWhichPort) {
  std::vector<std::string> log;
  FakeSerialLine line(&log);
  ReaderConnection connection(line, line.recordingWait());
  connection.SelectPort(2);
  connection.OpenPort();
  connection.WakeReader();
  line.queue(Head(kA, 4));
  EXPECT_EQ(connection.Poll(), std::nullopt);
  line.lost = true;
  log.clear();
  try {
    connection.Poll();
    FAIL() << "a lost device went unnoticed";
  } catch (const ReaderLost& e) {
    EXPECT_STREQ(e.what(), "Потеряна связь с по\x70том COM2");
    EXPECT_EQ(e.reason(), "/dev/pts/7: Input/output error");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"DTR low", "close"}));
  EXPECT_FALSE(connection.isPortOpen());
  EXPECT_EQ(connection.Poll(), std::nullopt);
}

}  // namespace
