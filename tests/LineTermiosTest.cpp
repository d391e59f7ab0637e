// What the serial line gives the kernel, captured at the line's own seam. A
// pseudo-terminal clears PARENB and forces CS8 whatever it is asked, so
// reading the settings back from one cannot tell a dropped parity or data-
// bit setting; the termios2 handed to the kernel can. This file holds the
// kernel's termios2, which cannot share a file with glibc's <termios.h>.
#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "LineTermios.h"
#include "PortMap.h"
#include "PosixSerialLine.h"
#include "Pty.h"
#include "ReaderConnection.h"
#include "ReaderError.h"

namespace {

void NoWait(std::chrono::milliseconds) {}

// Every speed the program offers: the window's Speed menu, --speed.
constexpr int kSpeeds[] = {9600, 14400, 19200};

TEST(LineTermios, TurningOnGivesTheKernelMarkParity8N1RawAtEverySpeed) {
  Pty pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  PortMap ports;
  ports.setDevice(1, pty.devicePath());
  std::vector<termios2> given;
  // Recorded, then passed on: the port still opens as it would.
  PosixSerialLine line(ports, [&given](int fd, const termios2& t, std::string* why) {
    given.push_back(t);
    return WriteTermios2(fd, t, why);
  });
  ReaderConnection connection(line, &NoWait);

  for (const int speed : kSpeeds) {
    SCOPED_TRACE(speed);
    given.clear();
    connection.SelectSpeed(speed);
    try {
      connection.OpenPort();
    } catch (const ReaderError& e) {
      FAIL() << e.what() << ": " << e.reason();
    }
    ASSERT_EQ(given.size(), 1u) << "the whole line in one call";
    const termios2& t = given[0];

    // The speed, as a rate of its own (BOTHER) for both directions.
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_cflag & CIBAUD, 0u) << "the input speed follows the output's";
    EXPECT_EQ(t.c_ospeed, static_cast<speed_t>(speed));
    EXPECT_EQ(t.c_ispeed, static_cast<speed_t>(speed));
    // 8 data bits, mark parity (parity on, sticky, odd: always 1), 1 stop bit.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CMSPAR | PARODD), static_cast<tcflag_t>(PARENB | CMSPAR | PARODD));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    // Receiver on, modem lines ignored, no hardware flow control.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // Raw: no parity checking, marking or stripping of what comes in, no
    // translation, no software flow control, no output processing, no line
    // editing, echo or signals; a read returns at once.
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | ISTRIP | IGNPAR | ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    connection.TurnOff();
  }
}

// A refusal of the kernel reaches the connection as the configuration
// error, with the kernel's reason.
TEST(LineTermios, ARefusedLineIsTheConfigurationError) {
  Pty pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  PortMap ports;
  ports.setDevice(1, pty.devicePath());
  PosixSerialLine line(ports, [](int, const termios2&, std::string* why) {
    *why = "Invalid argument";
    return false;
  });
  ReaderConnection connection(line, &NoWait);
  try {
    connection.OpenPort();
    FAIL() << "a refused line went unnoticed";
  } catch (const ReaderError& e) {
    EXPECT_STREQ(e.what(), "Ошибка инициализации по\x70та COM1");
    EXPECT_EQ(e.reason(), pty.devicePath() + ": Invalid argument");
  }
}

// A speed that no line has never reaches the kernel; the lowest one does.
TEST(LineTermios, ASpeedBelowOneIsRefusedBeforeTheKernel) {
  for (const int speed : {0, -9600, 1}) {
    SCOPED_TRACE(speed);
    int calls = 0;
    std::string error;
    const bool ok = WriteReaderTermios(-1, speed, &error, [&calls](int, const termios2&, std::string*) {
      ++calls;
      return true;
    });
    EXPECT_EQ(ok, speed > 0);
    EXPECT_EQ(calls, speed > 0 ? 1 : 0);
    EXPECT_EQ(error, speed > 0 ? "" : "Unsupported speed: " + std::to_string(speed));
  }
}

// What is no terminal refuses the line in both calls, the kernel's reason
// said: a standard rate tries the classic call too, 14400 does not.
TEST(LineTermios, WhatIsNoTerminalRefusesTheLine) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  for (const unsigned speed : {9600u, 14400u}) {
    SCOPED_TRACE(speed);
    termios2 t{};
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = speed;
    t.c_ospeed = speed;
    std::string error;
    EXPECT_FALSE(WriteTermios2(ends[0], t, &error));
    EXPECT_EQ(error, "Inappropriate ioctl for device");
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
