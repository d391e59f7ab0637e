// The bus as it rests when the owserver source starts, against a fake
// owserver whose bus the test changes: many aliased keys, an alias that
// answers late, slow devices and a key put on meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BusPresence.h"
#include "FakeOwserver.h"
#include "OwserverSource.h"
#include "WakeUp.h"

namespace {

using namespace std::chrono_literals;

// A bus on a fake owserver the test changes as it goes: the entries it
// lists, how long a device takes to answer its CRC, and which aliases'
// address reads get no answer (the connection closed unanswered).
class FakeBus {
 public:
  FakeBus()
      : server_([this](std::intptr_t fd, const std::atomic<bool>&) { serve(fd); }) {}
  std::string address() const { return server_.address(); }

  void list(std::vector<std::string> entries) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_ = std::move(entries);
  }
  void slow(const std::string& entry, std::chrono::milliseconds answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    slow_[entry] = answer;
  }
  void mute(const std::string& alias, bool muted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (muted) {
      muted_.insert(alias);
    } else {
      muted_.erase(alias);
    }
  }

 private:
  void serve(std::intptr_t fd) {
    char request[4096];
    std::size_t got = 0;
    while (got < 24 || got < 24 + PayloadSize(request)) {
      const long n = TestSocket::Receive(fd, request + got, sizeof request - got, 1000ms);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
    std::string path(request + 24, got - 24);
    path = path.substr(0, path.find('\0'));
    std::string answer;
    std::chrono::milliseconds delay{0};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t last = path.rfind('/');
      const std::string entry = last > 10 ? path.substr(10, last - 10) : "";
      if (path == "/uncached") {
        for (const std::string& e : entries_) answer += (answer.empty() ? "" : ",") + ("/uncached/" + e);
      } else if (path.compare(last, std::string::npos, "/address") == 0) {
        if (muted_.count(entry) != 0) return;  // no answer
        answer = "010000000000" + entry.substr(4, 2) + "00";  // "door42": 01-000000000042, its CRC 00
      } else {
        answer = "00";  // a CRC
        if (const auto it = slow_.find(entry); it != slow_.end()) delay = it->second;
      }
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);  // the device's own pace, part of what is tested
    Bytes reply = Header(static_cast<std::int32_t>(answer.size() + 1), 0);
    reply.insert(reply.end(), answer.begin(), answer.end());
    reply.push_back(0);
    TestSocket::Send(fd, reply.data(), reply.size());
  }

  std::mutex mutex_;
  std::vector<std::string> entries_;
  std::map<std::string, std::chrono::milliseconds> slow_;
  std::set<std::string> muted_;
  FakeOwserver server_;  // last: its thread stops before the rest goes
};

OwserverSource BusSource(const FakeBus& bus, Waitable stop, std::chrono::milliseconds requestTime) {
  std::string error;
  auto source = OwserverSource::make(bus.address(), [] { return KeyEvent::Clock::time_point{}; }, stop, &error);
  EXPECT_TRUE(source) << error;
  source->setRequestTime(requestTime);
  return std::move(*source);
}

struct Start {
  std::vector<std::string> touched;
  std::size_t resting = 0;
  bool settled = false;
};

void Poll(OwserverSource& source, Start* start) {
  for (const KeyEvent& event : source.poll()) {
    EXPECT_EQ(event.kind, EventKind::Touch);
    start->touched.push_back(W1Name(event));
  }
  if (const auto resting = source.takeResting()) {
    start->resting = resting->size();
    start->settled = true;
  }
}

// 80 aliased keys resting at the start take ten polls to be read (8 a
// poll): all of them rest, none is a touch.
TEST(OwserverSourceStart, EightyAliasedRestingKeysAllRest) {
  FakeBus bus;
  std::vector<std::string> entries;
  for (int i = 10; i < 90; ++i) entries.push_back("door" + std::to_string(i));
  bus.list(entries);
  WakeUp stop;
  OwserverSource source = BusSource(bus, stop.waitable(), 1000ms);
  Start start;
  // Ten polls, or more where a loaded machine makes a read slow.
  for (int poll = 0; poll < 100 && !start.settled; ++poll) Poll(source, &start);
  EXPECT_TRUE(start.settled);
  EXPECT_EQ(start.resting, 80u);
  EXPECT_TRUE(start.touched.empty()) << start.touched.size() << " touches";
}

// An aliased resting key whose address read gets no answer past
// kSettleAfter polls: the bus settles without it, and when it answers at
// last it is present, not touched. A key put on afterwards is a touch.
TEST(OwserverSourceStart, ARestingAliasThatAnswersLateIsNoTouch) {
  FakeBus bus;
  bus.list({"01.000001FE0000", "door42"});
  bus.mute("door42", true);
  WakeUp stop;
  OwserverSource source = BusSource(bus, stop.waitable(), 1000ms);
  Start start;
  for (int poll = 0; poll < BusPresence::kSettleAfter + 2; ++poll) Poll(source, &start);
  EXPECT_TRUE(start.settled) << "no alias told for kSettleAfter polls";
  EXPECT_EQ(start.resting, 1u);
  bus.mute("door42", false);
  Poll(source, &start);
  Poll(source, &start);
  EXPECT_TRUE(start.touched.empty()) << start.touched.front();
  bus.list({"01.000001FE0000", "door42", "door43"});
  Poll(source, &start);
  EXPECT_EQ(start.touched, std::vector<std::string>{"01-430000000000"});
}

// Slow devices make the first listings incomplete (after a slow read the
// other new devices wait for the next poll); a key put on meanwhile, which
// the first listing did not name, is a touch, and the slow ones rest. The
// devices answer in 0.6 of the request time, as devices answering in 3 s
// do against owserver's 5 s.
TEST(OwserverSourceStart, AKeyPutOnWhileSlowDevicesAreReadIsATouch) {
  constexpr auto kRequest = 500ms;
  FakeBus bus;
  bus.slow("01.0000000000A1", kRequest * 6 / 10);
  bus.slow("01.0000000000A2", kRequest * 6 / 10);
  bus.list({"01.0000000000A1", "01.0000000000A2"});
  WakeUp stop;
  OwserverSource source = BusSource(bus, stop.waitable(), kRequest);
  Start start;
  Poll(source, &start);
  EXPECT_FALSE(start.settled) << "one slow read a poll: the second waits";
  bus.list({"01.0000000000A1", "01.0000000000A2", "01.0000000000B7"});
  for (int poll = 0; poll < 20 && !start.settled; ++poll) Poll(source, &start);
  EXPECT_TRUE(start.settled);
  EXPECT_EQ(start.resting, 2u);
  EXPECT_EQ(start.touched, std::vector<std::string>{"01-b70000000000"});
}


}  // namespace
