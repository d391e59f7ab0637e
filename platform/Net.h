#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Waitable.h"

// A TCP connection to a server for one request and its answer, with one
// deadline for all of it (the connection included) and a stop that ends
// any wait at once. The sockets are each system's own (posix/,
// windows/); what is asked and read is the caller's.
namespace Net {

using Clock = std::chrono::steady_clock;

// True once `stop` is ready: a stop came. False for none.
bool Stopped(Waitable stop);

// The words for an errno value as a network library sets it; on Windows
// that is Winsock's code (WSAGetLastError(), 10000 up), which the C
// library does not know.
std::string ErrnoText(int code);

// This machine's name on the network (its host name), or nothing.
std::string HostName();

// An IPv6 address in its text form, a zone ("%eth0") allowed after it.
bool IsIpv6Address(const std::string& text);

class Connection {
 public:
  // `stop` becomes ready when the program is to stop (or is none).
  explicit Connection(Waitable stop) : stop_(stop) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to the first of the host's addresses that answers before the
  // deadline; false with *error set.
  bool connect(const std::string& host, int port, Clock::time_point deadline, std::string* error);
  // Sends it all; false with *error set.
  bool send(const std::uint8_t* data, std::size_t size, std::string* error);
  // Waits for bytes until the deadline; the count read, or 0 with *error
  // set ("no whole answer in time", "stopped", the peer closed, ...).
  std::size_t receive(std::uint8_t* buffer, std::size_t size, Clock::time_point deadline, std::string* error);

 private:
  std::intptr_t socket_ = -1;
  Waitable stop_;
};

}  // namespace Net
