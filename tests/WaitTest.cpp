// The one wait of every program, the same on each system: what is ready
// ends it and says which, the time ends it otherwise, and a wake-up raised
// from another thread stays raised for every wait after it, until lowered.
// A socket's wait (the MQTT client's) ends for bytes, room to write, the
// peer's close or the wake-up beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "SocketWait.h"
#include "TestSocket.h"
#include "WakeUp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Wait, AWakeUpFromAnotherThreadEndsTheWaitAndStaysRaised) {
  WakeUp quiet;
  WakeUp wake;
  EXPECT_FALSE(wake.raised());
  std::thread raiser([&wake] {
    std::this_thread::sleep_for(50ms);  // late, to show that the wait waits for it
    wake.raise();
  });
  const auto start = Clock::now();
  // Nothing else ends it: no time limit, the quiet one never raised.
  EXPECT_EQ(WaitForAny({quiet.waitable(), Waitable(), wake.waitable()}, std::nullopt), 2);
  raiser.join();
  EXPECT_GE(Clock::now() - start, 40ms);
  EXPECT_TRUE(wake.raised());
  EXPECT_EQ(WaitForAny({wake.waitable()}, 0ms), 0);
  wake.raise();  // twice is once
  EXPECT_TRUE(IsReady(wake.waitable()));
  EXPECT_FALSE(IsReady(quiet.waitable()));
  // Lowered, it waits again; a raise after that ends the next wait.
  wake.lower();
  EXPECT_FALSE(wake.raised());
  EXPECT_EQ(WaitForAny({wake.waitable()}, 20ms), -1);
  wake.raise();
  EXPECT_TRUE(wake.raised());
}

TEST(Wait, TheTimeEndsAWaitOnNothingReadyOrOnNothingAtAll) {
  WakeUp quiet;
  for (const auto& what : {std::initializer_list<Waitable>{quiet.waitable()}, std::initializer_list<Waitable>{}}) {
    const auto start = Clock::now();
    EXPECT_EQ(WaitForAny(what, 60ms), -1);
    EXPECT_GE(Clock::now() - start, 55ms);
  }
  EXPECT_FALSE(IsReady(Waitable()));
}

TEST(Wait, ASocketsWaitEndsForBytesRoomTheCloseOrTheWakeUpBesideIt) {
  int port = 0;
  const std::intptr_t listener = TestSocket::Listen(&port);
  ASSERT_NE(listener, -1);
  const std::intptr_t client = TestSocket::Connect(port);
  const std::intptr_t server = TestSocket::Accept(listener, 10s);
  ASSERT_NE(client, -1);
  ASSERT_NE(server, -1);
  WakeUp wake;

  // Nothing to read, no room asked for: only the time ends it.
  auto start = Clock::now();
  SocketReadiness found = WaitForSocket(client, false, wake.waitable(), 60ms);
  EXPECT_FALSE(found.readable || found.writable || found.otherReady);
  EXPECT_GE(Clock::now() - start, 55ms);
  // Room to write, every time it is asked for (Windows records it once).
  for (int i = 0; i < 2; ++i) {
    found = WaitForSocket(client, true, wake.waitable(), 10s);
    EXPECT_TRUE(found.writable && !found.readable && !found.otherReady) << i;
  }
  // Bytes that come during the wait end it, and stand until read.
  std::thread peer([server] {
    std::this_thread::sleep_for(50ms);  // late, to show that the wait waits for them
    TestSocket::Send(server, "x", 1);
  });
  found = WaitForSocket(client, false, wake.waitable(), 10s);
  peer.join();
  EXPECT_TRUE(found.readable && !found.otherReady);
  EXPECT_TRUE(WaitForSocket(client, false, Waitable(), 0ms).readable);
  char byte = 0;
  EXPECT_EQ(TestSocket::Receive(client, &byte, 1, 1s), 1);
  // The wake-up beside it, from another thread.
  std::thread raiser([&wake] {
    std::this_thread::sleep_for(50ms);  // late, to show that the wait waits for it
    wake.raise();
  });
  found = WaitForSocket(client, false, wake.waitable(), 10s);
  raiser.join();
  EXPECT_TRUE(found.otherReady && !found.readable);
  // The peer's close: the read that follows says so.
  wake.lower();
  TestSocket::Close(server);
  found = WaitForSocket(client, false, wake.waitable(), 10s);
  EXPECT_TRUE(found.readable && !found.otherReady);
  EXPECT_EQ(TestSocket::Receive(client, &byte, 1, 1s), 0);
  TestSocket::Close(client);
  TestSocket::Close(listener);
}

// A refused connection ends the wait as the MQTT client's first does; on
// Windows the wait says why, since a read there would only say "not
// connected".
TEST(Wait, ARefusedConnectionEndsTheSocketsWaitAndSaysWhy) {
  int port = 0;
  const std::intptr_t listener = TestSocket::Listen(&port);
  ASSERT_NE(listener, -1);
  TestSocket::Close(listener);  // nothing listens there now
  const std::intptr_t client = TestSocket::StartConnect(port);
  ASSERT_NE(client, -1);
  WakeUp quiet;
  const SocketReadiness found = WaitForSocket(client, true, quiet.waitable(), 10s);
  EXPECT_TRUE(found.readable);
  EXPECT_FALSE(found.otherReady);
#ifdef _WIN32
  EXPECT_EQ(found.failed, 10061);  // WSAECONNREFUSED
#else
  // Said here too, before a read (a TLS handshake's) could take it.
  EXPECT_EQ(found.failed, ECONNREFUSED);
  EXPECT_TRUE(found.hungUp);
#endif
  TestSocket::Close(client);
}

}  // namespace
