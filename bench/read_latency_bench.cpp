// kestrova-read as a door would use it: from a reply's last byte on the line
// (a pseudo-terminal, so the line itself costs nothing) to its event on
// standard output, and to its event at an MQTT subscriber on a loopback
// Mosquitto; and how often an idle kestrova-read wakes, plain and with MQTT.
//
// Usage: read_latency_bench KESTROVA_READ [benchmark options]
// Each key goes out at a random moment, so that a reader that polls on a
// timer shows its whole cycle. The counters carry the median and the worst.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <csignal>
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

std::string gRead;  // the kestrova-read under test

// A program run with its standard output on a pipe we read.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next whole line, waiting up to `within`; empty after that.
  std::string line(std::chrono::milliseconds within) {
    const auto end = Clock::now() + within;
    for (;;) {
      if (const auto eol = buffer_.find('\n'); eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        return line;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      pollfd pfd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Waits for the reader's wake byte on the pseudo-terminal: the reader is on.
bool AwaitWakeByte(const Pty& pty) {
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end) {
    pollfd pfd{pty.master(), POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    std::uint8_t byte = 0;
    if (::read(pty.master(), &byte, 1) == 1 && byte == 0x55) return true;
  }
  return false;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A Mosquitto of the benchmark's own on a free loopback port.
struct Broker {
  std::string dir;
  int port = FreePort();
  std::unique_ptr<Child> process;
  Broker() {
    char pattern[] = "/tmp/kestrova-bench.XXXXXX";
    dir = ::mkdtemp(pattern);
    std::ofstream(dir + "/conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                                 << (::geteuid() == 0 ? "user root\n" : "");
    process = std::make_unique<Child>(std::vector<std::string>{"mosquitto", "-c", dir + "/conf"});
    for (int i = 0; i < 100; ++i) {  // until it listens
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) break;
      std::this_thread::sleep_for(50ms);
    }
  }
  ~Broker() {
    process.reset();
    std::filesystem::remove_all(dir);
  }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port); }
};

void Report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}

// Sends a key at a random moment and times its line on `watch`.
// With `journal`, each event is kept on disk (in the current folder) first.
void Latency(benchmark::State& state, bool viaMqtt, bool journal = false) {
  Pty pty;
  std::string error;
  if (!pty.open(&error)) return state.SkipWithError(error.c_str());
  std::unique_ptr<Broker> broker;
  std::unique_ptr<Child> subscriber;
  std::vector<std::string> args{gRead, "--com1", pty.devicePath()};
  const std::string journalFile = "read-latency-" + std::to_string(::getpid()) + ".db";
  if (journal) args.insert(args.end(), {"--journal", journalFile});
  if (viaMqtt) {
    broker = std::make_unique<Broker>();
    subscriber = std::make_unique<Child>(std::vector<std::string>{
        "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker->port), "-t", "kestrova/+/+/event"});
    args.insert(args.end(), {"--mqtt", broker->url()});
  }
  Child reader(args);
  if (!reader.running() || !AwaitWakeByte(pty)) return state.SkipWithError("kestrova-read did not switch the reader on");
  Child& watch = viaMqtt ? *subscriber : reader;
  // Switching on ends with the reader's 200 ms settle time after the wake
  // byte; with MQTT, the subscriber's and the reader's connections stand.
  std::this_thread::sleep_for(viaMqtt ? 500ms : 300ms);

  std::mt19937 random(42);
  std::uniform_int_distribution<int> pause(0, 400);
  const auto reply = ReplyForKey("01-0000016B8E22", 3).value();
  std::vector<double> ms;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto sent = Clock::now();
    if (::write(pty.master(), reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    const std::string line = watch.line(5s);
    const auto took = std::chrono::duration<double>(Clock::now() - sent);
    if (line.empty()) return state.SkipWithError("no event within 5 s");
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  Report(state, ms);
  for (const char* end : {"", "-wal", "-shm"}) ::unlink((journalFile + end).c_str());
}

void BM_KeyToStdout(benchmark::State& state) { Latency(state, false); }
void BM_KeyToMqttSubscriber(benchmark::State& state) { Latency(state, true); }
void BM_KeyToMqttSubscriberThroughTheJournal(benchmark::State& state) { Latency(state, true, true); }
// The journal's share alone: kept on disk, then on standard output.
void BM_KeyToStdoutThroughTheJournal(benchmark::State& state) { Latency(state, false, true); }

// Context switches of every thread of a process: each wake-up is one.
long Wakeups(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  ::closedir(dir);
  return total;
}

// An idle reader on a quiet line for 10 s: wake-ups a second, all threads.
void Idle(benchmark::State& state, bool withMqtt) {
  Pty pty;
  std::string error;
  if (!pty.open(&error)) return state.SkipWithError(error.c_str());
  std::unique_ptr<Broker> broker;
  std::vector<std::string> args{gRead, "--com1", pty.devicePath()};
  if (withMqtt) {
    broker = std::make_unique<Broker>();
    args.insert(args.end(), {"--mqtt", broker->url()});
  }
  Child reader(args);
  if (!reader.running() || !AwaitWakeByte(pty)) return state.SkipWithError("kestrova-read did not switch the reader on");
  std::this_thread::sleep_for(1s);  // settled: connected, status sent
  double perSecond = 0;
  for (auto _ : state) {
    const long before = Wakeups(reader.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    perSecond = static_cast<double>(Wakeups(reader.pid()) - before) / seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["wakeups_per_s"] = perSecond;
}

void BM_IdleWakeups(benchmark::State& state) { Idle(state, false); }
void BM_IdleWakeupsWithMqtt(benchmark::State& state) { Idle(state, true); }

}  // namespace

BENCHMARK(BM_KeyToStdout)->Iterations(24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToMqttSubscriber)->Iterations(24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToMqttSubscriberThroughTheJournal)->Iterations(24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToStdoutThroughTheJournal)->Iterations(24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWakeups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleWakeupsWithMqtt)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s KESTROVA_READ [benchmark options]\n", argv[0]);
    return 2;
  }
  gRead = argv[1];
  std::signal(SIGPIPE, SIG_IGN);
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
