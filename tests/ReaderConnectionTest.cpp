#include <gtest/gtest.h>

#include "FakeSerialLine.h"
#include "ReaderConnection.h"
#include "ReaderError.h"
#include "ReplyFramer.h"

namespace {

using Log = std::vector<std::string>;

const std::vector<std::uint8_t> kReply{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x08};
const char* const kReplyLine = "  8   DS1990    111213141516    10";

class ReaderConnectionTest : public ::testing::Test {
 protected:
  Log log;
  FakeSerialLine line{&log};
  ReaderConnection connection{line, line.recordingWait()};

  // Runs an operation and returns what it did on the line, waits included.
  template <typename Op>
  Log Steps(Op op) {
    log.clear();
    op();
    return log;
  }

  void TurnOn() {
    connection.OpenPort();
    connection.WakeReader();
  }

  std::string OpenError() {
    try {
      connection.OpenPort();
    } catch (const ReaderError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ReaderConnectionTest, StartsClosedOnCom1At9600) {
  EXPECT_FALSE(connection.isPortOpen());
  EXPECT_EQ(connection.StatusText(), " COM1, speed: 9600");
  // Before any port is open nothing is closed and nothing fails; waits stay.
  EXPECT_EQ(Steps([&] { connection.TurnOff(); }), Log{});
  EXPECT_EQ(Steps([&] { connection.SelectSpeed(9600); }), Log{"wait 400"});
  EXPECT_EQ(Steps([&] { connection.SelectPort(1); }), Log{"wait 500"});
  EXPECT_EQ(Steps([&] { connection.WakeReader(); }), (Log{"wait 100", "wait 200"}));
  EXPECT_EQ(line.closes, 0);
}

TEST_F(ReaderConnectionTest, TurningOnOpensConfiguresAndWakes) {
  EXPECT_EQ(Steps([&] { connection.OpenPort(); }),
            (Log{"wait 500", "open COM1", "immediate reads", "line 9600", "event mask"}));
  EXPECT_TRUE(connection.isPortOpen());
  EXPECT_EQ(Steps([&] { connection.WakeReader(); }),
            (Log{"DTR high", "RTS low", "wait 100", "discard input", "write 85", "wait 200"}));
  // Turning on again switches the reader off for 500 ms and starts over.
  EXPECT_EQ(Steps([&] { TurnOn(); }),
            (Log{"DTR low", "wait 500", "close", "open COM1", "immediate reads",
                 "line 9600", "event mask", "DTR high", "RTS low", "wait 100",
                 "discard input", "write 85", "wait 200"}));
}

TEST_F(ReaderConnectionTest, TurnOffTwiceClosesOnce) {
  TurnOn();
  EXPECT_EQ(Steps([&] { connection.TurnOff(); }), (Log{"DTR low", "close"}));
  EXPECT_EQ(Steps([&] { connection.TurnOff(); }), Log{});
  EXPECT_EQ(line.closes, 1);
  EXPECT_FALSE(connection.isPortOpen());
}

TEST_F(ReaderConnectionTest, ChoosingPortOrSpeedClosesAndTakesEffectAtNextTurnOn) {
  TurnOn();
  EXPECT_EQ(Steps([&] { connection.SelectSpeed(19200); }), (Log{"DTR low", "close", "wait 400"}));
  EXPECT_FALSE(connection.isPortOpen());
  EXPECT_EQ(connection.StatusText(), " COM1, speed: 19200");

  TurnOn();
  EXPECT_EQ(Steps([&] { connection.SelectPort(2); }), (Log{"DTR low", "close", "wait 500"}));
  EXPECT_EQ(connection.StatusText(), " COM2, speed: 19200");
  EXPECT_EQ(Steps([&] { connection.OpenPort(); }),
            (Log{"wait 500", "open COM2", "immediate reads", "line 19200", "event mask"}));
  EXPECT_EQ(connection.portName(), "COM2");
}

TEST_F(ReaderConnectionTest, EachFailureHasItsTextAndLeavesItsState) {
  struct Case {
    bool FakeSerialLine::*failure;
    const char* text;
    bool staysOpen;
    std::size_t steps;  // what was tried, the failing step included
  };
  const Case cases[] = {
      {&FakeSerialLine::failOpen, "Hевозможно откpыть поpт COM2", false, 2},
      {&FakeSerialLine::failImmediateReads, "Ошибка инициализации поpта COM2", true, 3},
      {&FakeSerialLine::failLineSettings, "Ошибка инициализации поpта COM2", true, 4},
      {&FakeSerialLine::failEventMask, "Ошибка инициализации поpта COM2", true, 5},
  };
  for (const auto& c : cases) {
    Log caseLog;
    FakeSerialLine failing(&caseLog);
    ReaderConnection conn(failing, failing.recordingWait());
    conn.SelectPort(2);
    caseLog.clear();
    failing.*c.failure = true;
    SCOPED_TRACE(c.text);
    try {
      conn.OpenPort();
      ADD_FAILURE() << "OpenPort did not fail";
    } catch (const ReaderError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(conn.isPortOpen(), c.staysOpen);
    EXPECT_EQ(caseLog.size(), c.steps);
    // The next closing operation closes a port left open and unconfigured.
    conn.TurnOff();
    EXPECT_FALSE(conn.isPortOpen());
  }
}

TEST_F(ReaderConnectionTest, ErrorTextsKeepTheirLatinLetters) {
  line.failOpen = true;
  const std::string text = OpenError();
  EXPECT_EQ(text[0], 'H');  // Latin capital H, one byte
  EXPECT_EQ(text.substr(text.size() - 4), "COM1");
  EXPECT_NE(text.find("отк\x70ыть"), std::string::npos);
  EXPECT_NE(text.find("по\x70т"), std::string::npos);
  line.failOpen = false;
  line.failEventMask = true;
  EXPECT_NE(OpenError().find("по\x70та COM1"), std::string::npos);
}

TEST_F(ReaderConnectionTest, OpenFailureCarriesTheSystemReason) {
  line.failOpen = true;
  try {
    connection.OpenPort();
    FAIL();
  } catch (const ReaderError& e) {
    EXPECT_EQ(e.reason(), "No such file or directory");
  }
}

TEST_F(ReaderConnectionTest, QueuedRepliesComeOutOnePerPollInOrder) {
  TurnOn();
  EXPECT_EQ(connection.Poll(), std::nullopt);  // nothing received: no line
  auto second = kReply;
  second[8] = 0x09;
  auto third = kReply;
  third[7] = 0x33;
  line.queue(kReply);
  line.queue(second);
  line.queue(third);
  EXPECT_EQ(connection.Poll(), kReplyLine);
  EXPECT_EQ(connection.Poll(), "  9   DS1990    111213141516    10");
  EXPECT_EQ(connection.Poll(), "unknown device");
  EXPECT_EQ(connection.Poll(), std::nullopt);
}

// A device that hands its bytes over a few at a time: each read asks for
// no more than the room left, and every reply comes out whole.
TEST_F(ReaderConnectionTest, BytesHandedOverInPiecesFillNoMoreThanTheRoom) {
  TurnOn();
  line.chunk = 5;  // no divisor of the room: a read past it would show
  for (int n = 0; n < 40; ++n) line.queue(kReply);
  int lines = 0;
  while (const auto text = connection.Poll()) {
    EXPECT_EQ(*text, kReplyLine);
    ++lines;
  }
  EXPECT_EQ(lines, 40);
  // The framing's room at its largest: every reply it may hold waiting and
  // a fragment.
  EXPECT_LE(line.largestAsk, ReplyFramer::kMaxWaiting * kReply.size() + kReply.size() - 1);
}

TEST_F(ReaderConnectionTest, APartialReplyDoesNotOutliveTheOpenPort) {
  TurnOn();
  line.queue({0xAA, 0xBB, 0xCC});
  EXPECT_EQ(connection.Poll(), std::nullopt);
  TurnOn();
  line.queue(kReply);
  EXPECT_EQ(connection.Poll(), kReplyLine);
  // Nor a wake-up of the reader on the port that stays open.
  line.queue({0xAA, 0xBB, 0xCC});
  EXPECT_EQ(connection.Poll(), std::nullopt);
  connection.WakeReader();
  line.queue(kReply);
  EXPECT_EQ(connection.Poll(), kReplyLine);
  connection.TurnOff();
  line.queue(kReply);
  EXPECT_EQ(connection.Poll(), std::nullopt);  // no port, no line
}

}  // namespace
