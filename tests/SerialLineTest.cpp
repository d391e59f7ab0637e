// The serial line on termios, against a pseudo-terminal: what the host
// sets up is read back from the other end, as a reader would see it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "HostSettings.h"
#include "PortLock.h"
#include "LineTermios.h"
#include "Pty.h"
#include "PtyRead.h"
#include "PosixSerialLine.h"
#include "ReaderConnection.h"
#include "ReaderError.h"

namespace {

using namespace std::chrono_literals;

// Handed to the connections below where they take a way to pause, so that their waits cost a test
// no time.
void NoWait(std::chrono::milliseconds) {}

// The master end of the pseudo-terminal plays the reader and its device plays the port: entry 1 of
// the map is what a test opens as "COM1". Each test builds its own lines over this one map, so two
// lines in a test compete for the same device.
class PosixSerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty.open(&error)) << error;
    ports.setDevice(1, pty.devicePath());
  }

  std::vector<std::uint8_t> Received() { return ReadArrived(pty.master()); }

  void Send(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  Pty pty;
  PortMap ports;
};

// No B constant exists for 14400 on Linux, so it cannot be set the way 9600 and 19200 can. The
// loop keeps one connection and closes nothing between speeds, so each later OpenPort meets a port
// opened before.
TEST_F(PosixSerialLineTest, ConfiguresEverySpeedWithMarkParity) {
  PosixSerialLine line(ports);
  ReaderConnection connection(line, &NoWait);
  for (const int speed : {9600, 14400, 19200}) {
    SCOPED_TRACE(speed);
    connection.SelectSpeed(speed);
    try {
      connection.OpenPort();
    } catch (const ReaderError& e) {
      FAIL() << e.what() << ": " << e.reason();
    }
    const auto settings = ReadHostSettings(pty.master());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->baudRate, static_cast<unsigned>(speed));
    EXPECT_EQ(settings->dataBits, 8);
    EXPECT_TRUE(settings->markParity()) << settings->describe();
    EXPECT_EQ(settings->stopBits, 1);
  }
}

TEST_F(PosixSerialLineTest, WakeByteReachesTheReaderAndQueuedRepliesComeBack) {
  PosixSerialLine line(ports);
  ReaderConnection connection(line, &NoWait);
  connection.OpenPort();
  connection.WakeReader();
  EXPECT_EQ(Received(), std::vector<std::uint8_t>{0x55});

  EXPECT_EQ(connection.Poll(), std::nullopt);
  // Three replies of nine bytes sent in one go. In the first, 0x10 is printed last, 0x11 to 0x16
  // stand in the middle, 0x01 becomes DS1990 and the closing 0x08 is the leading 8. The third has
  // 0x08 in the eighth place and so reads DS1992.
  Send({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x08,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x18,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x08, 0x08});
  // All 27 bytes (3 x 9) must be in before the first Poll, or it could meet half a reply. Each
  // Poll then hands out one reply, and the fourth finds nothing.
  ASSERT_TRUE(ArrivedUnread(static_cast<int>(line.waitable().native()), 27));
  EXPECT_EQ(connection.Poll(), "  8   DS1990    111213141516    10");
  EXPECT_EQ(connection.Poll(), "  18   DS1990    111213141516    10");
  EXPECT_EQ(connection.Poll(), "  8    DS1992    111213141516    10");
  EXPECT_EQ(connection.Poll(), std::nullopt);
}

// Both lines live in one process, so the refusal cannot rest on a lock the kernel grants per
// process, such as an fcntl record lock. The line that was refused must still open once the first
// closes.
TEST_F(PosixSerialLineTest, ASecondOpenOfTheSamePortFails) {
  PosixSerialLine first(ports);
  PosixSerialLine second(ports);
  ASSERT_TRUE(first.open("COM1")) << first.errorText();
  EXPECT_FALSE(second.open("COM1"));
  EXPECT_FALSE(second.errorText().empty());
  first.close();
  EXPECT_TRUE(second.open("COM1")) << second.errorText();
}

TEST_F(PosixSerialLineTest, AMissingDeviceGivesTheOpenErrorWithTheSystemsReason) {
  ports.setDevice(1, "/nonexistent/kestrova-tty");
  PosixSerialLine line(ports);
  ReaderConnection connection(line, &NoWait);
  try {
    connection.OpenPort();
    FAIL() << "opened a missing device";
  } catch (const ReaderError& e) {
    // The text mixes Latin letters (H, p) into Cyrillic words and is compared byte for byte, so
    // retyping it in Cyrillic alone would break the match.
    EXPECT_STREQ(e.what(), "Hевозможно откpыть поpт COM1");
    EXPECT_FALSE(e.reason().empty());
  }
  EXPECT_FALSE(connection.isPortOpen());
}

// Whatever state a killed program or another tool left on the line, turning
// on sets all of it: raw, mark parity, no flow control, the chosen speed.
TEST_F(PosixSerialLineTest, TurningOnSetsTheWholeLineWhateverWasLeft) {
  const auto leaveCookedLine = [](int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP;
    t.c_oflag |= OPOST;
    // CSIZE is a mask of several bits and has to be cleared first: CS7 put over CS8 would still
    // read as CS8. CREAD and CLOCAL go off so that the receiver and modem checks below have
    // something to prove.
    t.c_cflag = (t.c_cflag & ~(CSIZE | CREAD | CLOCAL)) | CS7 | CSTOPB | CRTSCTS;
    cfsetspeed(&t, B4800);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  };
  const auto leaveCustomSpeed = [](int fd) {
    std::string error;
    ASSERT_TRUE(WriteReaderTermios(fd, 14400, &error)) << error;
  };
  for (const int speed : {9600, 14400}) {
    // Both leftovers are tried at both speeds, four rounds in all; one of them asks for 14400 on a
    // line already left at 14400. An ASSERT that fails inside a leftover ends only that lambda,
    // not the test.
    for (const auto& leave : {std::function<void(int)>(leaveCookedLine), std::function<void(int)>(leaveCustomSpeed)}) {
      SCOPED_TRACE(speed);
      leave(pty.slave());
      PosixSerialLine line(ports);
      ReaderConnection connection(line, &NoWait);
      connection.SelectSpeed(speed);
      try {
        connection.OpenPort();
      } catch (const ReaderError& e) {
        FAIL() << e.what() << ": " << e.reason();
      }
      const auto s = ReadHostSettings(pty.master());
      ASSERT_TRUE(s);
      EXPECT_EQ(s->describe(), std::to_string(speed) + " bit/s, 8 data bits, mark parity, 1 stop bit");
      EXPECT_TRUE(s->raw);
      EXPECT_FALSE(s->hardwareFlow);
      EXPECT_FALSE(s->softwareFlow);
      EXPECT_TRUE(s->receiver);
      EXPECT_TRUE(s->ignoresModem);
      connection.TurnOff();
    }
  }
}

TEST_F(PosixSerialLineTest, AHungUpDeviceIsLostWithinAPoll) {
  PosixSerialLine line(ports);
  ReaderConnection connection(line, &NoWait);
  connection.OpenPort();
  connection.WakeReader();
  pty.hangUp();
  // Either of the two polls may be the one that throws; only when both return is the hang-up
  // missed.
  try {
    connection.Poll();
    connection.Poll();
    FAIL() << "the hang-up went unnoticed";
  } catch (const ReaderLost& e) {
    EXPECT_EQ(e.reason().rfind(pty.devicePath() + ": ", 0), 0u) << e.reason();
  }
  EXPECT_FALSE(connection.isPortOpen());
}

TEST_F(PosixSerialLineTest, AHeldPortNamesItsHolder) {
  PosixSerialLine first(ports);
  PosixSerialLine second(ports);
  ASSERT_TRUE(first.open("COM1")) << first.errorText();
  EXPECT_FALSE(second.open("COM1"));
  // The holder is this very process, so the expected text depends on the test program being called
  // serial_tests.
  EXPECT_EQ(second.errorText(),
            pty.devicePath() + ": in use by process " + std::to_string(getpid()) + " (serial_tests)");
}

// A service runs with UMask=0077; its lock file must still tell another
// user's program who holds the port.
TEST_F(PosixSerialLineTest, TheLockFileIsReadableByEveryoneUnderAStrictUmask) {
  // The mask belongs to the whole process, so it is put back before anything is asserted; a
  // failure would otherwise leave it to later tests. Under 077 a file created with 0644 comes out
  // as 0600, which another user could not read.
  const mode_t before = ::umask(077);
  PortLockFile lock;
  std::string holder;
  const bool taken = lock.take(pty.devicePath(), &holder);
  ::umask(before);
  ASSERT_TRUE(taken) << holder;
  // Dropping the five characters of "/dev/" and replacing slashes turns /dev/pts/3 into
  // LCK..pts_3.
  std::string name = "LCK.." + pty.devicePath().substr(5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::string found;
  for (const char* directory : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/run/lock"}) {
    struct stat st {};
    if (::lstat((std::string(directory) + "/" + name).c_str(), &st) != 0) continue;
    found = directory;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << directory << "/" << name;
    break;
  }
  if (found.empty()) GTEST_SKIP() << "no lock folder may be written here";
}

}  // namespace
