// The byte stream of the reader, poll by poll, against the lines that must
// come out: split replies, stray bytes, fragments, queues, wrong CRCs, a
// flood and a device that goes away.
#include <gtest/gtest.h>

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

TEST(ReplyFraming, AFloodIsBoundedAndDropsWhatOverflows) {
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  for (int i = 0; i < 1000; ++i) line.queue(kA);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(connection.Poll(), kLineA);
  }
  EXPECT_GT(connection.droppedReplies(), 0u);
  // One poll takes a bounded burst: the rest still waits on the line.
  EXPECT_EQ(line.incoming.size(), 9000u - 20 * ReaderConnection::kMaxBurst);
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
