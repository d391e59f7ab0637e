// The Win32 line's reads, waits and losses against a played port
// (FakeCommCalls): what Windows reports for a port that went away becomes
// the line's loss, with the system's words; a line error is cleared and
// reading goes on; an idle line is waited on, and nothing is left in flight
// when it closes. The line on a real port is tested under Wine against the
// simulator (tests/support/windows/reader_e2e.sh).
#include <gtest/gtest.h>

#include <memory>

#include "FakeCommCalls.h"
#include "Win32SerialLine.h"

namespace {

struct Rig {
  std::shared_ptr<FakeCommCalls> port = std::make_shared<FakeCommCalls>();
  Win32SerialLine line{PortMap(), WriteCommState, port};
  std::uint8_t buffer[64] = {};

  Rig() { EXPECT_TRUE(line.open("COM1")); }
  ReadResult read() { return line.read(buffer, sizeof buffer); }
  bool ready() { return IsReady(line.waitable()); }
};

std::string Outcome(const ReadResult& result) {
  switch (result.outcome) {
    case ReadResult::Outcome::Bytes: return "bytes " + std::to_string(result.count);
    case ReadResult::Outcome::Nothing: return "nothing";
    case ReadResult::Outcome::Lost: return "lost";
  }
  return "?";
}

TEST(Win32SerialLineIo, APortThatWentAwayIsLostWithTheSystemsWords) {
  struct Case {
    const char* what;
    void (*before)(FakeCommCalls&);  // the port's state before the first read
    void (*afterWaiting)(FakeCommCalls&);  // then, with a read left waiting (or none)
    DWORD said;
  };
  const Case cases[] = {
      // A read of queued bytes fails, and ClearCommError after it: a USB
      // adapter pulled out, in each of the words Windows' drivers use.
      {"ReadFile: access denied", [](FakeCommCalls& p) {
         p.queued = "\x01";
         p.readFails = ERROR_ACCESS_DENIED;
         p.clearFails = ERROR_ACCESS_DENIED;
         p.clearsBeforeFailing = 1;
       }, nullptr, ERROR_ACCESS_DENIED},
      {"ReadFile: general failure", [](FakeCommCalls& p) {
         p.queued = "\x01";
         p.readFails = ERROR_GEN_FAILURE;
         p.clearFails = ERROR_GEN_FAILURE;
         p.clearsBeforeFailing = 1;
       }, nullptr, ERROR_GEN_FAILURE},
      {"ReadFile: device not connected", [](FakeCommCalls& p) {
         p.queued = "\x01";
         p.readFails = ERROR_DEVICE_NOT_CONNECTED;
         p.clearFails = ERROR_BAD_COMMAND;
         p.clearsBeforeFailing = 1;
       }, nullptr, ERROR_DEVICE_NOT_CONNECTED},
      {"ReadFile: bad command", [](FakeCommCalls& p) {
         p.queued = "\x01";
         p.readFails = ERROR_BAD_COMMAND;
         p.clearFails = ERROR_BAD_COMMAND;
         p.clearsBeforeFailing = 1;
       }, nullptr, ERROR_BAD_COMMAND},
      // ClearCommError alone fails (Wine's pseudo-terminal whose other end
      // closed: reads still succeed there, with nothing).
      {"ClearCommError: not ready", [](FakeCommCalls& p) { p.clearFails = ERROR_NOT_READY; }, nullptr,
       ERROR_NOT_READY},
      // The read left waiting ends with an error and the port cannot say its
      // errors (Wine: a broken pipe, then not ready).
      {"waiting read: broken pipe", nullptr, [](FakeCommCalls& p) {
         p.clearFails = ERROR_NOT_READY;
         p.endWaiting(ERROR_BROKEN_PIPE);
       }, ERROR_BROKEN_PIPE},
      {"waiting read: device not connected", nullptr, [](FakeCommCalls& p) {
         p.clearFails = ERROR_ACCESS_DENIED;
         p.endWaiting(ERROR_DEVICE_NOT_CONNECTED);
       }, ERROR_DEVICE_NOT_CONNECTED},
      // Arming the wait fails at once.
      {"arming: access denied", [](FakeCommCalls& p) {
         p.readFails = ERROR_ACCESS_DENIED;
         p.clearFails = ERROR_ACCESS_DENIED;
         p.clearsBeforeFailing = 1;
       }, nullptr, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (c.before != nullptr) c.before(*rig.port);
    if (c.afterWaiting != nullptr) {
      ASSERT_EQ(Outcome(rig.read()), "nothing");
      ASSERT_TRUE(rig.port->waiting());
      EXPECT_FALSE(rig.ready());
      c.afterWaiting(*rig.port);
      EXPECT_TRUE(rig.ready());  // the wait on the line ends
    }
    EXPECT_EQ(Outcome(rig.read()), "lost");
    EXPECT_EQ(rig.line.errorText(), "COM1: " + SystemErrorText(c.said));
    // Lost until the connection closes it: still open, still ready, still lost.
    EXPECT_TRUE(rig.line.isOpen());
    EXPECT_TRUE(rig.ready());
    EXPECT_EQ(Outcome(rig.read()), "lost");
    rig.line.close();
    EXPECT_FALSE(rig.line.isOpen());
    EXPECT_TRUE(rig.line.waitable().none());
    EXPECT_EQ(std::count(rig.port->calls.begin(), rig.port->calls.end(), "close"), 1);
    EXPECT_FALSE(rig.port->closedInFlight);
  }
}

TEST(Win32SerialLineIo, ALineErrorIsClearedAndReadingGoesOn) {
  for (const DWORD errors : {DWORD{CE_FRAME}, DWORD{CE_RXPARITY}, DWORD{CE_OVERRUN}, DWORD{CE_FRAME | CE_OVERRUN}}) {
    SCOPED_TRACE(errors);
    Rig rig;
    rig.port->lineErrors = errors;
    rig.port->queued = "\x55\xAA";
    EXPECT_EQ(Outcome(rig.read()), "bytes 2");
    EXPECT_EQ(rig.buffer[0], 0x55);
    EXPECT_EQ(rig.buffer[1], 0xAA);
    EXPECT_EQ(rig.port->lineErrors, 0u);
    // With fAbortOnError a read is aborted by the error until it is
    // cleared: the byte is read after it, in the same look.
    rig.port->lineErrors = errors;
    rig.port->queued = "\x01";
    rig.port->readFails = ERROR_OPERATION_ABORTED;
    EXPECT_EQ(Outcome(rig.read()), "bytes 1");
    EXPECT_EQ(rig.buffer[0], 0x01);
    EXPECT_EQ(std::count(rig.port->calls.begin(), rig.port->calls.end(), "read 1"), 2);
  }
}

TEST(Win32SerialLineIo, AnIdleLineIsWaitedOnUntilABytesArrives) {
  Rig rig;
  // Ready at the open, so that the first look reads.
  EXPECT_TRUE(rig.ready());
  EXPECT_EQ(Outcome(rig.read()), "nothing");
  EXPECT_EQ(rig.port->calls.back(), "read 1");  // a one-byte read left waiting
  EXPECT_FALSE(rig.ready());
  // A look while it waits touches nothing.
  const auto callsBefore = rig.port->calls.size();
  EXPECT_EQ(Outcome(rig.read()), "nothing");
  EXPECT_EQ(rig.port->calls.size(), callsBefore);

  rig.port->arrive("\x0A\x0B\x0C");
  EXPECT_TRUE(rig.ready());
  EXPECT_EQ(Outcome(rig.read()), "bytes 3");  // the waited byte first, then the queued ones
  EXPECT_EQ(rig.buffer[0], 0x0A);
  EXPECT_EQ(rig.buffer[1], 0x0B);
  EXPECT_EQ(rig.buffer[2], 0x0C);
  EXPECT_EQ(Outcome(rig.read()), "nothing");
  EXPECT_TRUE(rig.port->waiting());
  EXPECT_FALSE(rig.ready());

  // Its time-out ends it with none: no loss, and it waits again.
  rig.port->endWaiting(0);
  EXPECT_TRUE(rig.ready());
  EXPECT_EQ(Outcome(rig.read()), "nothing");
  EXPECT_TRUE(rig.port->waiting());
  EXPECT_FALSE(rig.ready());

  // Closing cancels it and waits for it before the handle goes.
  rig.line.close();
  const auto& calls = rig.port->calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "cancel");
  EXPECT_EQ(calls.back(), "close");
  EXPECT_FALSE(rig.port->closedInFlight);
}

TEST(Win32SerialLineIo, APortWhoseReadsDoNotWaitIsPolled) {
  Rig rig;
  rig.port->readsWait = false;
  EXPECT_EQ(Outcome(rig.read()), "nothing");
  EXPECT_TRUE(rig.line.waitable().none());
  rig.port->queued = "\x01";
  EXPECT_EQ(Outcome(rig.read()), "bytes 1");
  EXPECT_EQ(Outcome(rig.read()), "nothing");
}

TEST(Win32SerialLineIo, AWriteThatNeverEndsIsCancelledAndLeftBehindNothing) {
  Rig rig;
  const std::uint8_t wake = 0x55;
  EXPECT_EQ(rig.line.write(&wake, 1), 1u);
  rig.port->writesHang = true;
  EXPECT_EQ(rig.line.write(&wake, 1), 0u);
  EXPECT_EQ(rig.port->calls.back(), "cancel");
  EXPECT_FALSE(rig.port->waiting());
}

}  // namespace
