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
#include <cstdlib>
#include <cstring>

#include "Diagnostics.h"
#include "EventRecord.h"
#include "NamedFile.h"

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
// False when the deadline or a stop came first.
//
// Writing to a hook that ended without reading its input raises SIGPIPE,
// which by default ends the whole process. The worker thread keeps SIGPIPE
// blocked (see Hook::Work), so the write fails with EPIPE instead and the
// signal it left pending on this thread is taken back here.
bool WriteAll(int fd, const std::string& text, Clock::time_point deadline, int stopFd) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(left.count()));
      if (fds[1].revents != 0) return false;  // a stop: no more waiting on it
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

bool Readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return fd >= 0 && ::poll(&pfd, 1, 0) > 0;
}

}  // namespace

bool Hook::findProgram(const std::string& program, std::string* why) {
  // As posix_spawnp() looks: a name with a slash as it stands, any other
  // along PATH (the system's default path when PATH is not set).
  if (program.find('/') != std::string::npos) return NamedFile::CheckRegular(program, NamedFile::Access::Execute, why);
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (std::string ignored; NamedFile::CheckRegular(folder + "/" + program, NamedFile::Access::Execute, &ignored)) return true;
    start = end + 1;
  }
  *why = "not found on PATH";
  return false;
}

Hook::Hook(std::string program, std::chrono::milliseconds timeout, int stopFd)
    : program_(std::move(program)), timeout_(timeout), stopFd_(stopFd), worker_([this] { work(); }) {}

Hook::~Hook() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

bool Hook::stopped() const {
  return Readable(stopFd_);
}

void Hook::consume(const KeyEvent& event) {
  const auto record = EventRecord(event);
  Job job{RecordJson(record) + "\n", HookEnvironment(record)};
  std::size_t limit = 0;
  bool firstDrop = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    limit = limit_;
    while (jobs_.size() > limit) {
      jobs_.pop_front();
      firstDrop = firstDrop || dropped_ == 0;
      ++dropped_;
    }
  }
  if (firstDrop) {
    Diagnostics::Warning("the hook falls behind: its queue is full (" + std::to_string(limit) +
                         " events), the oldest are dropped");
  }
  wake_.notify_one();
}

bool Hook::next(Job* job) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
  if (!jobs_.empty() && stopped()) {
    Diagnostics::Warning("stopping: " + std::to_string(jobs_.size()) + " hook run(s) not started were dropped");
    jobs_.clear();
  }
  if (jobs_.empty()) return false;
  *job = std::move(jobs_.front());
  jobs_.pop_front();
  if (jobs_.empty() && dropped_ > 0) {
    Diagnostics::Warning(std::to_string(dropped_) + " event(s) were dropped from the hook's full queue");
    dropped_ = 0;
  }
  return true;
}

void Hook::work() {
  const sigset_t pipeSignal = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  for (Job job; next(&job);) runOne(job);
}

pid_t Hook::spawn(const Job& job, int* input) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    Diagnostics::Error("cannot run the hook " + program_ + ": " + std::strerror(errno));
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[0], STDIN_FILENO);
  // Its output is no event: it joins our messages.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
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
  ::close(pipe[0]);
  if (spawned != 0) {
    ::close(pipe[1]);
    Diagnostics::Error("cannot run the hook " + program_ + ": " + std::strerror(spawned));
    return -1;
  }
  ::fcntl(pipe[1], F_SETFL, ::fcntl(pipe[1], F_GETFL) | O_NONBLOCK);
  *input = pipe[1];
  return pid;
}

void Hook::kill(pid_t pid, bool atStop) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Diagnostics::Warning("the hook " + program_ +
                       (atStop ? " still ran at the stop and was killed"
                               : " ran longer than " + Seconds(timeout_) + " s and was killed"));
}

bool Hook::await(pid_t pid, Clock::time_point deadline, int* status) {
  bool stopSeen = false;
  for (;;) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (!stopSeen && stopped()) {
      stopSeen = true;
      deadline = std::min(deadline, Clock::now() + kStopGrace);
    }
    if (Clock::now() >= deadline) {
      kill(pid, stopSeen);
      return false;
    }
    // Looks at the run every 10 ms while it runs; nothing runs while idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Hook::report(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    Diagnostics::Warning("the hook " + program_ + " failed with exit code " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    Diagnostics::Warning("the hook " + program_ + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }
}

void Hook::runOne(const Job& job) {
  int input = -1;
  const pid_t pid = spawn(job, &input);
  if (pid < 0) return;
  const auto deadline = Clock::now() + timeout_;
  const bool written = WriteAll(input, job.input, deadline, stopFd_);
  ::close(input);
  if (!written) {
    kill(pid, stopped());
    return;
  }
  int status = 0;
  if (await(pid, deadline, &status)) report(status);
}
