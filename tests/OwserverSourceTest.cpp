// The owserver source against servers on loopback that misbehave the way
// real networks and servers do: one that only sends keep-alive pings, one
// that answers a byte at a time and too slowly, one with a return code no
// errno has. Every request ends by its deadline or at a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "BusPresence.h"
#include "OwserverSource.h"
#include "TestSocket.h"
#include "WakeUp.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Header(std::int32_t payload, std::int32_t ret) {
  Bytes out;
  for (const std::int32_t v : {0, payload, ret, 0x100, payload < 0 ? 0 : payload, 0}) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
  }
  return out;
}

// The payload's size in a request's header (its second word, big-endian).
std::size_t PayloadSize(const char* request) {
  std::size_t size = 0;
  for (int i = 4; i < 8; ++i) size = size << 8 | static_cast<unsigned char>(request[i]);
  return size;
}

// A server on a free loopback port that treats each connection with
// `serve` (given the connection and a flag that says the test is over).
class FakeOwserver {
 public:
  using Serve = std::function<void(std::intptr_t socket, const std::atomic<bool>& over)>;

  explicit FakeOwserver(Serve serve) : serve_(std::move(serve)) {
    listener_ = TestSocket::Listen(&port_);
    if (listener_ < 0) ADD_FAILURE() << "no loopback port";
    thread_ = std::thread([this] { run(); });
  }
  ~FakeOwserver() {
    over_ = true;
    thread_.join();
    TestSocket::Close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  void run() {
    while (!over_) {
      const std::intptr_t socket = TestSocket::Accept(listener_, 20ms);
      if (socket < 0) continue;
      ++connections_;
      serve_(socket, over_);
      TestSocket::Close(socket);
    }
  }

  Serve serve_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> over_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Sends bytes every 20 ms until the client goes or the test is over.
void Trickle(std::intptr_t socket, const std::atomic<bool>& over, const std::function<Bytes()>& next) {
  while (!over) {
    const Bytes bytes = next();
    if (!TestSocket::Send(socket, bytes.data(), bytes.size())) return;
    std::this_thread::sleep_for(20ms);  // the server's pace, part of what is tested
  }
}

OwserverSource Source(const FakeOwserver& server, Waitable stop) {
  std::string error;
  auto source = OwserverSource::make(server.address(), [] { return KeyEvent::Clock::time_point{}; }, stop, &error);
  EXPECT_TRUE(source) << error;
  source->setRequestTime(300ms);
  return std::move(*source);
}

TEST(OwserverSource, AServerThatNeverFinishesItsAnswerIsAwayByTheDeadline) {
  const Bytes reply = [] {
    const std::string listing = "/uncached/01.000001FE0000";
    Bytes b = Header(static_cast<std::int32_t>(listing.size() + 1), 0);
    b.insert(b.end(), listing.begin(), listing.end());
    b.push_back(0);
    return b;
  }();
  const std::pair<const char*, std::function<Bytes()>> servers[] = {
      {"pings forever", [] { return Header(-1, 0); }},
      {"drips its answer a byte at a time",
       [&reply, i = std::size_t{0}]() mutable { return Bytes{reply[std::min(i++, reply.size() - 1)]}; }},
  };
  for (const auto& [what, serves] : servers) {
    SCOPED_TRACE(what);
    const std::function<Bytes()>& next = serves;  // a binding cannot be captured before C++20 (clang refuses it)
    FakeOwserver server([&next](std::intptr_t fd, const std::atomic<bool>& over) {
      auto copy = next;
      Trickle(fd, over, copy);
    });
    WakeUp stop;
    OwserverSource source = Source(server, stop.waitable());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(source.poll().empty());
    EXPECT_TRUE(source.away());
    EXPECT_TRUE(source.poll().empty());  // said once, tried again
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "owserver " + server.address() + ": no whole answer in time; trying again\n");
  }
}

// The stop comes from the server's thread once the connection reached it.
TEST(OwserverSource, AStopEndsARequestAtOnceAndIsNoTroubleToSay) {
  WakeUp stop;
  FakeOwserver server([&stop](std::intptr_t fd, const std::atomic<bool>& over) {
    stop.raise();
    Trickle(fd, over, [] { return Header(-1, 0); });
  });
  OwserverSource source = Source(server, stop.waitable());
  source.setRequestTime(60s);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(source.poll().empty());  // would hang for a minute without the stop
  EXPECT_TRUE(stop.raised());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(OwserverSource, AReturnCodeThatIsNoErrnoIsSaidAsANumber) {
  FakeOwserver server([](std::intptr_t fd, const std::atomic<bool>&) {
    const Bytes reply = Header(0, INT_MIN);
    TestSocket::Send(fd, reply.data(), reply.size());
  });
  WakeUp stop;
  OwserverSource source = Source(server, stop.waitable());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(source.poll().empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "owserver " + server.address() + ": it answered return code -2147483648; trying again\n");
}

// A server whose every listing names new entries that are no devices (and
// answers no address for any): what is remembered, asked and said stays
// bounded however long it goes on.
TEST(OwserverSource, ListingsOfEverNewEntriesThatAreNoDevicesCostBoundedMemoryRequestsAndLines) {
  constexpr int kPerListing = 100;
  constexpr int kPolls = 200;
  std::atomic<int> listings{0};
  FakeOwserver server([&listings](std::intptr_t fd, const std::atomic<bool>&) {
    // One request a connection: its header and path, then one answer.
    char request[4096];
    std::size_t got = 0;
    while (got < 24 || got < 24 + PayloadSize(request)) {
      const long n = TestSocket::Receive(fd, request + got, sizeof request - got, 1000ms);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
    const std::string path(request + 24, got - 24);
    Bytes reply;
    if (path.find("/address") != std::string::npos) {
      reply = Header(0, -2);  // ENOENT: no device behind that entry
    } else {
      const int generation = listings++;
      std::string listing = "/uncached/01.000001FE0000";
      for (int i = 0; i < kPerListing; ++i) {
        listing += ",/uncached/junk" + std::to_string(generation) + "-" + std::to_string(i);
      }
      reply = Header(static_cast<std::int32_t>(listing.size() + 1), 0);
      reply.insert(reply.end(), listing.begin(), listing.end());
      reply.push_back(0);
    }
    TestSocket::Send(fd, reply.data(), reply.size());
  });
  WakeUp stop;
  OwserverSource source = Source(server, stop.waitable());
  testing::internal::CaptureStderr();
  int touches = 0;
  std::size_t resting = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int poll = 0; poll < kPolls; ++poll) {
    const int before = server.connections();
    touches += static_cast<int>(source.poll().size());
    if (const auto keys = source.takeResting()) resting += keys->size();
    // The listing, the new key's CRC once, and the poll's share of entries.
    EXPECT_LE(server.connections() - before, 2 + static_cast<int>(OwserverSource::kMaxLookupsPerPoll));
    EXPECT_LE(source.rememberedEntries(), OwserverSource::kMaxLookupsPerPoll);  // what the last listing named
  }
  source.stop();
  const std::string said = testing::internal::GetCapturedStderr();
  // The one real key rests on the bus from the start: present once,
  // though no listing is ever complete, and no touch.
  EXPECT_EQ(resting, 1u);
  EXPECT_EQ(touches, 0);
  // Each of the first entries by name, then a count when the flood began,
  // one more for each kCountEvery the run lasted (a loaded machine, Wine),
  // and one at the stop.
  const auto periods = (std::chrono::steady_clock::now() - started) / OwserverSource::kCountEvery;
  const auto lines = std::count(said.begin(), said.end(), '\n');
  long byName = 0;
  for (std::size_t at = said.find("is no device it can read"); at != std::string::npos;
       at = said.find("is no device it can read", at + 1)) {
    ++byName;
  }
  EXPECT_EQ(byName, static_cast<long>(OwserverSource::kMaxSaidByName)) << said;
  EXPECT_GE(lines - byName, 2) << said;
  EXPECT_LE(lines - byName, 2 + static_cast<long>(periods)) << said;
}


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
