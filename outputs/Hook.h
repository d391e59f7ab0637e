#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventSink.h"
#include "HookProcess.h"
#include "KeyEvent.h"
#include "Waitable.h"

// Runs the user's program for each event: directly, with no shell between,
// the event's JSON record on its standard input and each field in an
// environment variable KESTROVA_<FIELD> (KESTROVA_W1, KESTROVA_NAME, ...).
// Nothing from the wire or the key book ever becomes part of a command
// line; it reaches the program only as data. What the program writes on
// its standard output goes to our standard error (the journal keeps it),
// never into the events.
//
// Runs go one at a time, in event order, on a thread of their own: a slow
// or hung hook never holds up reading. One that runs past its time-out is
// killed, with its process group; failures are said on standard error and
// the next event's run goes ahead. What waits is bounded: past kMaxWaiting
// the oldest are dropped, said when the queue first fills and counted when
// it drains.
//
// A stop (the stop waitable ready) drops the runs not started yet, counted
// in one line; the running one gets kStopGrace, then is killed. Starting,
// feeding and killing a run is the system's own (HookProcess).
class Hook : public EventSink {
 public:
  static constexpr std::size_t kMaxWaiting = 1000;
  static constexpr std::chrono::milliseconds kStopGrace{1000};

  // True when `program` names something that can run: a path to a regular
  // file we may execute, or a name found so on PATH. False with *why set.
  static bool findProgram(const std::string& program, std::string* why);

  // `stop` becomes ready when the program is to stop (or is none).
  Hook(std::string program, std::chrono::milliseconds timeout, Waitable stop = {});
  // Without a stop, lets the runs that wait finish (each within its
  // time-out); after one, as above. Then ends the thread.
  ~Hook() override;
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // How many runs may wait (kMaxWaiting unless set).
  void setQueueLimit(std::size_t limit) {
    const std::lock_guard<std::mutex> lock(mutex_);
    limit_ = limit;
  }

  // Queues the run for this event and returns at once.
  void consume(const KeyEvent& event) override;

 private:
  struct Job {
    std::string input;                // the JSON record, with its line break
    std::vector<std::string> environment;
  };

  void work();
  // Takes the next job, or false when there is none and the hook ends.
  bool next(Job* job);
  void runOne(const Job& job);
  // Waits for the run to end by `deadline` (or the stop's grace), and says
  // how it failed or why it was killed.
  void await(HookProcess& run, std::chrono::steady_clock::time_point deadline);
  // Kills the run and everything it started, and says why.
  void kill(HookProcess& run, bool atStop);
  bool stopped() const;

  std::string program_;
  std::chrono::milliseconds timeout_;
  Waitable stop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t limit_ = kMaxWaiting;
  std::size_t dropped_ = 0;  // since it was last said
  bool ending_ = false;
  std::thread worker_;
};
