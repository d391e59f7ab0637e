// kestrova-read as a door: from a granted reply's last byte on the reader's
// line to the relay's first byte on its line (both pseudo-terminals, so the
// lines cost nothing), beside a plain reader's reply-to-event time on
// standard output; and the resident memory of kestrova-read --door against
// kestrova-read alone. Figures to report, never to assert.
//
// Usage: door_bench KESTROVA_READ [ROUNDS]
// Each key goes out at a random moment, after the last release ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KeyReply.h"
#include "Pty.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kKey = "01-0000016B8E22";

// kestrova-read with its standard output on a pipe we read.
class Reader {
 public:
  explicit Reader(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Reader() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  bool running() const { return pid_ > 0; }
  long residentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
  }
  int out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Waits up to `within` for `count` bytes on fd (the first arrives at *first).
bool AwaitBytes(int fd, std::size_t count, std::chrono::milliseconds within, Clock::time_point* first = nullptr) {
  const auto end = Clock::now() + within;
  std::size_t got = 0;
  while (got < count) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    if (got == 0 && first != nullptr) *first = Clock::now();
    char chunk[256];
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, count - got));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for the reader's wake byte: kestrova-read switched it on.
bool AwaitWakeByte(int master) {
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end) {
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    std::uint8_t byte = 0;
    if (::read(master, &byte, 1) == 1 && byte == 0x55) return true;
  }
  return false;
}

// A line on standard output, whole.
bool AwaitLine(int fd, std::chrono::milliseconds within) {
  const auto end = Clock::now() + within;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    if (std::find(chunk, chunk + n, '\n') != chunk + n) return true;
  }
}

struct Figures {
  std::vector<double> ms;
  long residentKb = 0;
};

void Say(const char* what, Figures f) {
  if (f.ms.empty()) {
    std::printf("%s: no figures\n", what);
    return;
  }
  std::sort(f.ms.begin(), f.ms.end());
  const auto at = [&](double q) {
    return f.ms[std::min(f.ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(f.ms.size())))];
  };
  std::printf("%-44s median %.3f ms, p99 %.3f ms, worst %.3f ms over %zu; resident %ld kB\n", what, at(0.5),
              at(0.99), f.ms.back(), f.ms.size(), f.residentKb);
}

// Sends the granted key `rounds` times and times, each time, the relay's
// first byte (with a door) or the event's line (without).
Figures Measure(const std::string& read, const std::string& book, bool door, int rounds) {
  Figures figures;
  Pty line;
  Pty relay;
  std::string error;
  if (!line.open(&error) || (door && !relay.open(&error))) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return figures;
  }
  std::vector<std::string> args{read, "--com1", line.devicePath(), "--keys", book};
  if (door) args.insert(args.end(), {"--door", "relay:" + relay.devicePath(), "--door-open", "0.2"});
  Reader reader(args);
  if (!reader.running() || !AwaitWakeByte(line.master())) {
    std::fprintf(stderr, "kestrova-read did not switch the reader on\n");
    return figures;
  }
  // The off frame at start, and the reader's settle time after the wake.
  if (door && !AwaitBytes(relay.master(), 4, 5s)) return figures;
  std::this_thread::sleep_for(300ms);
  figures.residentKb = reader.residentKb();
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pause(0, 100);
  const auto reply = ReplyForKey(kKey, 1).value();
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto sent = Clock::now();
    if (::write(line.master(), reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    Clock::time_point first{};
    if (door) {
      if (!AwaitBytes(relay.master(), 4, 5s, &first)) break;
      figures.ms.push_back(std::chrono::duration<double, std::milli>(first - sent).count());
      // The event's line, then the off frame: the next key finds the lock
      // locked again.
      if (!AwaitLine(reader.out(), 5s) || !AwaitBytes(relay.master(), 4, 5s)) break;
    } else {
      if (!AwaitLine(reader.out(), 5s)) break;
      figures.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: door_bench KESTROVA_READ [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  char folder[] = "/tmp/kestrova-door-bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string book = std::string(folder) + "/keys";
  std::ofstream(book) << "01-0000016b8e22 Bench\n";
  Say("plain reader, reply to event on stdout:", Measure(argv[1], book, false, rounds));
  Say("--door relay, reply to the relay's first byte:", Measure(argv[1], book, true, rounds));
  ::unlink(book.c_str());
  ::rmdir(folder);
  return 0;
}
