#include "OwserverSource.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Diagnostics.h"

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 5000;

// Closes the descriptor when it goes out of scope.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd pfd{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&pfd, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Connects to the first address that answers, within the time-out.
int ConnectTo(const std::string& host, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    *error = gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      *error = std::strerror(errno);
      ::close(fd);
      fd = -1;
      continue;
    }
    int soError = ETIMEDOUT;
    socklen_t length = sizeof soError;
    if (!WaitFor(fd, POLLOUT, kConnectTimeoutMs) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
      *error = std::strerror(soError);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

std::optional<OwserverSource> OwserverSource::make(const std::string& address, Now now, std::string* error) {
  // "HOST", "HOST:PORT", "[V6]:PORT", or a bare IPv6 address (two colons
  // or more, no port).
  std::string host = address;
  std::string port;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string::npos || (close + 1 < address.size() && address[close + 1] != ':')) {
      *error = "not an address: " + address;
      return std::nullopt;
    }
    host = address.substr(1, close - 1);
    if (close + 1 < address.size()) port = address.substr(close + 2);
  } else if (const auto colon = address.find(':');
             colon != std::string::npos && address.find(':', colon + 1) == std::string::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  int number = kDefaultPort;
  if (!port.empty() || address.back() == ':') {
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
      *error = "not a port number: " + port;
      return std::nullopt;
    }
    number = static_cast<int>(value);
  }
  if (host.empty()) {
    *error = "no host: " + address;
    return std::nullopt;
  }
  return OwserverSource(host, number, std::move(now));
}

OwserverSource::OwserverSource(std::string host, int port, Now now)
    : host_(std::move(host)), port_(port), now_(std::move(now)) {}

std::string OwserverSource::describe() const {
  return "owserver " + host_ + ":" + std::to_string(port_);
}

std::optional<OwMessage::Reply> OwserverSource::ask(OwMessage::Type type, const std::string& path,
                                                     std::string* error) const {
  Socket socket;
  socket.fd = ConnectTo(host_, port_, error);
  if (socket.fd < 0) return std::nullopt;
  const auto request = OwMessage::Request(type, path);
  if (::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  OwMessage::ReplyReader reader;
  for (;;) {
    if (!WaitFor(socket.fd, POLLIN, kReplyTimeoutMs)) {
      *error = "no answer";
      return std::nullopt;
    }
    std::uint8_t buffer[4096];
    const ssize_t got = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      *error = got == 0 ? "the connection closed before the answer was whole" : std::strerror(errno);
      return std::nullopt;
    }
    switch (reader.add(buffer, static_cast<std::size_t>(got))) {
      case OwMessage::ReplyReader::State::NeedMore: continue;
      case OwMessage::ReplyReader::State::Bad: *error = "an answer that is no owserver message"; return std::nullopt;
      case OwMessage::ReplyReader::State::Done: return reader.reply();
    }
  }
}

void OwserverSource::unreachable(const std::string& why) {
  if (!away_) {
    Diagnostics::Warning(describe() + ": " + why + "; trying again");
    away_ = true;
  }
}

void OwserverSource::start() {}

std::vector<KeyEvent> OwserverSource::poll() {
  std::string error;
  const auto listing = ask(OwMessage::kDirAll, "/uncached", &error);
  if (!listing) {
    unreachable(error);
    return {};
  }
  if (listing->ret < 0) {
    unreachable("it answered " + std::string(std::strerror(-listing->ret)));
    return {};
  }
  if (away_) {
    Diagnostics::Info(describe() + ": back");
    away_ = false;
  }
  const auto time = now_();
  std::map<std::string, KeyEvent> listed;
  for (const std::string& name : OwMessage::DeviceEntries(listing->payload)) {
    auto device = KeyFromOwfsName(name);
    if (!device) continue;
    if (!bus_.knows(name)) {
      // The CRC the device itself holds; without it, the one worked out.
      const auto crc = ask(OwMessage::kRead, "/uncached/" + name + "/crc8", &error);
      char* end = nullptr;
      const unsigned long value = crc && crc->ret >= 0 ? std::strtoul(crc->payload.c_str(), &end, 16) : 256;
      if (value < 256 && end != crc->payload.c_str()) {
        device->crcOk = value == device->crc;
        device->crc = static_cast<std::uint8_t>(value);
      }
    }
    device->port = port();
    device->device = host_ + ":" + std::to_string(port_);
    listed.emplace(name, std::move(*device));
  }
  auto events = bus_.update(listed);
  for (KeyEvent& event : events) event.time = time;
  return events;
}
