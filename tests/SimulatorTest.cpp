// The simulator at work against a host on its pseudo-terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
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

#include "Pty.h"
#include "Simulator.h"

namespace {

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
