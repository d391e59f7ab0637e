#include "Hook.h"

#include <cctype>
#include <cstdio>

#include "Diagnostics.h"
#include "EventRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

// A value longer than this is cut in the environment, where the system
// refuses a long string (128 KiB on Linux, less with many of them), and
// ends with kCutMark; the record on standard input keeps it whole.
constexpr std::size_t kMaxValue = 4096;
constexpr char kCutMark[] = "\xe2\x80\xa6";  // the ellipsis, in UTF-8

// Each field of the record as KESTROVA_<FIELD>=value.
std::vector<std::string> FieldVariables(const nlohmann::ordered_json& record) {
  std::vector<std::string> variables;
  for (const auto& item : record.items()) {
    std::string name = "KESTROVA_";
    for (const char c : item.key()) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    std::string value = FieldText(item.value());
    // An environment string ends at its first NUL byte; say so rather than
    // pass a cut value.
    for (char& c : value) {
      if (c == '\0') c = '?';
    }
    if (value.size() > kMaxValue) {
      // Cut between characters: never inside a UTF-8 sequence.
      std::size_t end = kMaxValue;
      while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
      value.resize(end);
      value += kCutMark;
    }
    variables.push_back(name + "=" + value);
  }
  return variables;
}

std::string Seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

}  // namespace

bool Hook::findProgram(const std::string& program, std::string* why) {
  return HookProcess::Find(program, why);
}

Hook::Hook(std::string program, std::chrono::milliseconds timeout, Waitable stop)
    : program_(std::move(program)), timeout_(timeout), stop_(stop), worker_([this] { work(); }) {}

Hook::~Hook() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

bool Hook::stopped() const {
  return IsReady(stop_);
}

void Hook::consume(const KeyEvent& event) {
  const auto record = EventRecord(event);
  Job job{RecordJson(record) + "\n", HookProcess::Environment(FieldVariables(record))};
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
  HookProcess::PrepareThread();
  for (Job job; next(&job);) runOne(job);
}

void Hook::kill(HookProcess& run, bool atStop) {
  run.kill();
  Diagnostics::Warning("the hook " + program_ +
                       (atStop ? " still ran at the stop and was killed"
                               : " ran longer than " + Seconds(timeout_) + " s and was killed"));
}

void Hook::await(HookProcess& run, Clock::time_point deadline) {
  bool stopSeen = false;
  for (;;) {
    if (std::string failure; run.ended(&failure)) {
      if (!failure.empty()) Diagnostics::Warning("the hook " + program_ + " " + failure);
      return;
    }
    if (!stopSeen && stopped()) {
      stopSeen = true;
      deadline = std::min(deadline, Clock::now() + kStopGrace);
    }
    if (Clock::now() >= deadline) {
      kill(run, stopSeen);
      return;
    }
    // Looks at the run every 10 ms while it runs; nothing runs while idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Hook::runOne(const Job& job) {
  HookProcess run;
  if (std::string why; !run.start(program_, job.environment, &why)) {
    Diagnostics::Error("cannot run the hook " + program_ + ": " + why);
    return;
  }
  const auto deadline = Clock::now() + timeout_;
  if (!run.feed(job.input, deadline, stop_)) {
    kill(run, stopped());
    return;
  }
  await(run, deadline);
}
