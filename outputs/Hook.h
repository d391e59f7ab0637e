#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventSink.h"
#include "KeyEvent.h"

// Runs the user's program for each event: directly, with no shell between,
// the event's JSON record on its standard input and each field in an
// environment variable KESTROVA_<FIELD> (KESTROVA_W1, KESTROVA_NAME, ...).
// Nothing from the wire or the key book ever becomes part of a command
// line; it reaches the program only as data.
//
// Runs go one at a time, in event order, on a thread of their own: a slow
// or hung hook never holds up reading. One that runs past its time-out is
// killed, with its process group; failures are said on standard error and
// the next event's run goes ahead. What waits is bounded: past kMaxWaiting
// the oldest are dropped, and said so.
class Hook : public EventSink {
 public:
  static constexpr std::size_t kMaxWaiting = 1000;

  Hook(std::string program, std::chrono::milliseconds timeout);
  // Lets the runs that wait finish (each within its time-out), then ends.
  ~Hook() override;
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // Queues the run for this event and returns at once.
  void consume(const KeyEvent& event) override;

 private:
  struct Job {
    std::string input;                // the JSON record, with its line break
    std::vector<std::string> environment;
  };

  void work();
  void runOne(const Job& job);

  std::string program_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool ending_ = false;
  std::thread worker_;
};
