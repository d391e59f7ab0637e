#include "Hook.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Diagnostics.h"
#include "EventRecord.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Our environment minus every KESTROVA_ variable (one may hold the MQTT
// password, which is not the hook's business), plus the event's fields.
std::vector<std::string> HookEnvironment(const nlohmann::ordered_json& record) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "KESTROVA_", 9) != 0) environment.emplace_back(*entry);
  }
  for (const auto& item : record.items()) {
    std::string name = "KESTROVA_";
    for (const char c : item.key()) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    std::string value = FieldText(item.value());
    // An environment string ends at its first NUL byte; say so rather than
    // pass a cut value.
    for (char& c : value) {
      if (c == '\0') c = '?';
    }
    environment.push_back(name + "=" + value);
  }
  return environment;
}

std::string Seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

// The one signal the hook's thread keeps blocked.
sigset_t PipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

// Writes the record to the hook's input, which does not block (a hook that
// never reads must not hold a record larger than the pipe past its time).
// False when the deadline came first.
//
// Writing to a hook that ended without reading its input raises SIGPIPE,
// which by default ends the whole process. The worker thread keeps SIGPIPE
// blocked (see Hook::Work), so the write fails with EPIPE instead and the
// signal it left pending on this thread is taken back here.
bool WriteAll(int fd, const std::string& text, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, static_cast<int>(left.count()));
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      const sigset_t pipeSignal = PipeSignal();
      const timespec now{0, 0};
      while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    if (n <= 0) return true;  // the hook does not read its input: its business
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Hook::Hook(std::string program, std::chrono::milliseconds timeout)
    : program_(std::move(program)), timeout_(timeout), worker_([this] { work(); }) {}

Hook::~Hook() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void Hook::consume(const KeyEvent& event) {
  const auto record = EventRecord(event);
  Job job{RecordJson(record) + "\n", HookEnvironment(record)};
  std::size_t dropped = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    while (jobs_.size() > kMaxWaiting) {
      jobs_.pop_front();
      ++dropped;
    }
  }
  if (dropped > 0) {
    Diagnostics::Warning("the hook falls behind; " + std::to_string(dropped) +
                         " event(s) dropped from its queue");
  }
  wake_.notify_one();
}

void Hook::work() {
  const sigset_t pipeSignal = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    runOne(job);
  }
}

void Hook::runOne(const Job& job) {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    Diagnostics::Error("cannot run the hook " + program_ + ": " + std::strerror(errno));
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  // The serial port and every other descriptor of ours stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A group of its own, so that a time-out kills what it started too.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv{const_cast<char*>(program_.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& entry : job.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    Diagnostics::Error("cannot run the hook " + program_ + ": " + std::strerror(spawned));
    return;
  }
  const auto deadline = Clock::now() + timeout_;
  int status = 0;
  const auto killLate = [&] {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    Diagnostics::Warning("the hook " + program_ + " ran longer than " + Seconds(timeout_) +
                         " s and was killed");
  };
  ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);
  const bool written = WriteAll(input[1], job.input, deadline);
  ::close(input[1]);
  if (!written) {
    killLate();
    return;
  }
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      killLate();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    Diagnostics::Warning("the hook " + program_ + " failed with exit code " +
                         std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    Diagnostics::Warning("the hook " + program_ + " was ended by signal " +
                         std::to_string(WTERMSIG(status)));
  }
}
