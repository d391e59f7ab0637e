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
#include <thread>

#include "FakeOwserver.h"
#include "OwserverSource.h"
#include "TestSocket.h"
#include "WakeUp.h"

namespace {

using namespace std::chrono_literals;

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


}  // namespace
