#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Loopback sockets for the fake servers of the tests, one file each per
// system (posix/, windows/). A socket is an integer; -1 is none.
namespace TestSocket {

// A listening socket on a free loopback port (IPv4); *port says which.
std::intptr_t Listen(int* port);
// A connection to a loopback port (blocking), or -1.
std::intptr_t Connect(int port);
// A non-blocking socket whose connection to a loopback port is under way
// (or already refused), or -1 when no socket could be made.
std::intptr_t StartConnect(int port);
// The next connection, or -1 when none came within `within`.
std::intptr_t Accept(std::intptr_t listener, std::chrono::milliseconds within);
// Sends it all; false when the peer is gone (never a signal).
bool Send(std::intptr_t socket, const void* data, std::size_t size);
// Bytes that came within `within`: the count, 0 when the peer closed, -1
// when nothing came or it failed.
long Receive(std::intptr_t socket, void* buffer, std::size_t size, std::chrono::milliseconds within);
void Close(std::intptr_t socket);

}  // namespace TestSocket
