#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Waitable.h"

// One run of the hook's program, the system's own part of Hook: started
// directly (no shell), its input fed, looked at until it ends, killed with
// everything it started. POSIX in HookProcessPosix.cpp (a process group),
// Windows in HookProcessWindows.cpp (CreateProcess, a job object). Hook
// keeps the policy: which runs, in which order, for how long.
class HookProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // True when `program` names something that can run; false with *why set.
  static bool Find(const std::string& program, std::string* why);
  // Our environment minus every KESTROVA_ variable (one may hold the MQTT
  // password, which is not the hook's business), plus these, NAME=VALUE.
  static std::vector<std::string> Environment(const std::vector<std::string>& added);
  // Readies the thread that starts the runs (POSIX: a hook that ends without
  // reading its input must not end us with SIGPIPE).
  static void PrepareThread();

  HookProcess() = default;
  ~HookProcess();
  HookProcess(const HookProcess&) = delete;
  HookProcess& operator=(const HookProcess&) = delete;

  // Starts `program`, its output joined to our standard error; false with
  // *why set.
  bool start(const std::string& program, const std::vector<std::string>& environment, std::string* why);
  // Writes `input` to its standard input, then closes it. False when the
  // deadline or the stop came first; a hook that does not read is its own
  // business (true).
  bool feed(const std::string& input, Clock::time_point deadline, Waitable stop);
  // True once it has ended, with *failure saying how it failed (empty when
  // it succeeded).
  bool ended(std::string* failure);
  // Kills it and what it started, and waits for it.
  void kill();

 private:
  long long id_ = -1;     // the process (a pid, or its handle)
  long long input_ = -1;  // its standard input (a descriptor, or a handle)
  [[maybe_unused]] long long job_ = -1;  // Windows: the job that holds it and what it starts
};
