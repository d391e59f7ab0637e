#pragma once

// A server on a free loopback port that stands for owserver: each
// connection is handed to the test's function; the messages' header as
// owserver writes it, and a request's payload size as it reads it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSocket.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes Header(std::int32_t payload, std::int32_t ret) {
  Bytes out;
  for (const std::int32_t v : {0, payload, ret, 0x100, payload < 0 ? 0 : payload, 0}) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
  }
  return out;
}

// The payload's size in a request's header (its second word, big-endian).
inline std::size_t PayloadSize(const char* request) {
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
      const std::intptr_t socket = TestSocket::Accept(listener_, std::chrono::milliseconds(20));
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

