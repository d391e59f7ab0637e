#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Crc8.h"
#include "KeyReply.h"
#include "Pty.h"
#include "Simulator.h"

namespace {

TEST(DallasCrc8, MatchesTheCheckValueAndARealRom) {
  const std::string check = "123456789";
  EXPECT_EQ(DallasCrc8(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xA1);
  // A DS1991's ROM in wire order with its CRC; the CRC over all 8 is 0.
  const std::uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
  EXPECT_EQ(DallasCrc8(rom, 7), 0xA2);
  EXPECT_EQ(DallasCrc8(rom, 8), 0x00);
}

TEST(ReplyForKey, CarriesTheRomBackwardsWithTheKeysOwnCrc) {
  const auto reply = ReplyForKey("02-00000001B81C", 7);
  ASSERT_TRUE(reply);
  const ReaderReply expected{0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x07};
  EXPECT_EQ(*reply, expected);
  EXPECT_TRUE(ReplyForKey("0c-000000a1b2c3", 0));  // either case
}

TEST(ReplyForKey, RejectsWhatIsNoW1Name) {
  for (const char* name : {"", "01-123", "0100000001B81C", "01-00000001B81", "G1-00000001B81C",
                           "01-00000001B81CX", "01_00000001B81C"}) {
    EXPECT_FALSE(ReplyForKey(name, 1)) << name;
  }
}

TEST(ParseHexBytes, TakesPairsOfDigitsWithOptionalSeparators) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(ParseHexBytes("0102ff"), (Bytes{0x01, 0x02, 0xFF}));
  EXPECT_EQ(ParseHexBytes("01 02:FF"), (Bytes{0x01, 0x02, 0xFF}));
  EXPECT_EQ(ParseHexBytes(""), Bytes{});
  for (const char* bad : {"0", "012", "0 1", "zz", "0x01"}) {
    EXPECT_FALSE(ParseHexBytes(bad)) << bad;
  }
}

// A host that set the exclusive flag and died keeps it set; the simulator
// clears it, unless the lock file names a host that still runs.
TEST(Pty, ReleasesTheExclusiveFlagOfAHostThatIsGone) {
  Pty pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  const auto exclusive = [&pty] {
    int flag = 0;
    EXPECT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &flag), 0);
    return flag != 0;
  };
  const int host = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(host, 0);
  ASSERT_EQ(::ioctl(host, TIOCEXCL), 0);

  std::string name = pty.devicePath().substr(5);  // "pts/3" -> "pts_3"
  for (char& c : name) c = c == '/' ? '_' : c;
  const std::string lock = "/tmp/LCK.." + name;
  std::ofstream(lock) << ::getpid() << "\n";
  EXPECT_FALSE(pty.releaseLeftExclusive());  // its host lives
  EXPECT_TRUE(exclusive());

  ::unlink(lock.c_str());
  ::close(host);  // gone, flag and all
  EXPECT_TRUE(pty.releaseLeftExclusive());
  EXPECT_FALSE(exclusive());
  EXPECT_FALSE(pty.releaseLeftExclusive());
}

// Each turn-on of a host sets the whole line again, mark parity and the
// same speed included, then sends the wake byte. A pseudo-terminal here
// refuses a second request for the parity it holds; the simulator leaves
// the line so that every one is taken, and says each host's settings.
TEST(Simulator, ServesAHostThatSetsMarkParityAgainAndAgain) {
  Pty pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  char logName[] = "/tmp/kestrova-sim-log-XXXXXX";
  const int logFd = ::mkstemp(logName);
  ASSERT_GE(logFd, 0);
  ::close(logFd);
  // The simulator in a process of its own, ended by a signal as the
  // program is: its stop flag is a signal's, not another thread's.
  const pid_t simulator = ::fork();
  ASSERT_GE(simulator, 0);
  if (simulator == 0) {
    static volatile std::sig_atomic_t stop = 0;
    std::signal(SIGTERM, [](int) { stop = 1; });
    SimOptions options;
    options.items.push_back({"raw", {0x01, 0x02, 0x03}});
    std::ofstream log(logName);
    RunSimulator(pty, options, log, &stop);
    log.close();
    ::_exit(0);
  }
  // Ended whatever the test meets on its way.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reaper{simulator};

  const int host = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(host, 0);
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(turn);
    termios t{};
    ASSERT_EQ(::tcgetattr(host, &t), 0);
    ::cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | CSTOPB)) | CS8 | PARENB | PARODD | CMSPAR | CREAD | CLOCAL;
    ::cfsetspeed(&t, B9600);
    EXPECT_EQ(::tcsetattr(host, TCSANOW, &t), 0) << std::strerror(errno);
    const std::uint8_t wake = 0x55;
    ASSERT_EQ(::write(host, &wake, 1), 1);
    // The item's bytes come back once the simulator took the wake byte.
    std::vector<std::uint8_t> reply;
    pollfd pfd{host, POLLIN, 0};
    while (reply.size() < 3 && ::poll(&pfd, 1, 5000) > 0) {
      std::uint8_t buf[16];
      const ssize_t n = ::read(host, buf, sizeof buf);
      if (n <= 0) break;
      reply.insert(reply.end(), buf, buf + n);
    }
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
  }
  ::close(host);
  ::kill(simulator, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(simulator, &status, 0), simulator);
  reaper.pid = 0;

  std::ifstream in(logName);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(logName);
  std::size_t said = 0;
  for (std::size_t at = 0; (at = log.find("host set 9600 bit/s, 8 data bits, mark parity", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 3u) << log;
}

}  // namespace
