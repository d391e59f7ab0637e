#include "HookProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "NamedFile.h"

extern char** environ;

namespace {

// The one signal the hook's thread keeps blocked.
sigset_t PipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

bool HookProcess::Find(const std::string& program, std::string* why) {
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

std::vector<std::string> HookProcess::Environment(const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "KESTROVA_", 9) != 0) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

void HookProcess::PrepareThread() {
  const sigset_t pipeSignal = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

HookProcess::~HookProcess() {
  if (input_ >= 0) ::close(static_cast<int>(input_));
}

bool HookProcess::start(const std::string& program, const std::vector<std::string>& environment, std::string* why) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    return false;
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

  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe[0]);
  if (spawned != 0) {
    ::close(pipe[1]);
    *why = std::strerror(spawned);
    return false;
  }
  ::fcntl(pipe[1], F_SETFL, ::fcntl(pipe[1], F_GETFL) | O_NONBLOCK);
  input_ = pipe[1];
  id_ = pid;
  return true;
}

// The input does not block: a hook that never reads must not hold a record
// larger than the pipe past its time.
//
// Writing to a hook that ended without reading its input raises SIGPIPE,
// which by default ends the whole process. The hook's thread keeps SIGPIPE
// blocked (PrepareThread), so the write fails with EPIPE instead and the
// signal it left pending on this thread is taken back here.
bool HookProcess::feed(const std::string& input, Clock::time_point deadline, Waitable stop) {
  const int fd = static_cast<int>(input_);
  std::size_t done = 0;
  bool fed = true;
  while (done < input.size()) {
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        fed = false;
        break;
      }
      pollfd fds[2] = {{fd, POLLOUT, 0}, {static_cast<int>(stop.native()), POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(left.count()));
      if (fds[1].revents != 0) {  // a stop: no more waiting on it
        fed = false;
        break;
      }
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      const sigset_t pipeSignal = PipeSignal();
      const timespec now{0, 0};
      while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    if (n <= 0) break;  // the hook does not read its input: its business
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  input_ = -1;
  return fed;
}

bool HookProcess::ended(std::string* failure) {
  int status = 0;
  const pid_t done = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
  if (done < 0 && errno == EINTR) return false;
  if (done == 0) return false;
  failure->clear();
  if (done > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    *failure = "failed with exit code " + std::to_string(WEXITSTATUS(status));
  } else if (done > 0 && WIFSIGNALED(status)) {
    *failure = "was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return true;
}

void HookProcess::kill() {
  ::kill(-static_cast<pid_t>(id_), SIGKILL);
  int status = 0;
  while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0 && errno == EINTR) {
  }
}
