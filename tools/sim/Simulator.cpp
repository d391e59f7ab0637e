#include "Simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "HostSettings.h"
#include "ReaderConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSplitGap = std::chrono::milliseconds(200);

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (const auto b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
    out += buf;
  }
  return out;
}

struct Pending {
  Clock::time_point when;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

int RunSimulator(const Pty& pty, const SimOptions& options, std::ostream& log,
                 const volatile std::sig_atomic_t* stop) {
  const auto interval = std::chrono::milliseconds(options.intervalMs);
  bool sending = false;
  std::size_t index = 0;
  Clock::time_point nextItem{};
  std::optional<Pending> tail;  // the second part of a split item

  while (!*stop) {
    if (pty.releaseLeftExclusive()) {
      log << "kestrova-sim: released the port its host left locked" << std::endl;
    }
    auto now = Clock::now();
    if (tail && now >= tail->when) {
      WriteAll(pty.master(), tail->bytes.data(), tail->bytes.size());
      tail.reset();
    }
    if (sending && !tail && now >= nextItem) {
      const SimItem& item = options.items[index];
      std::size_t first = item.bytes.size();
      if (options.split && item.bytes.size() > 1) {
        first = item.bytes.size() / 2;
        tail = Pending{now + kSplitGap, {item.bytes.begin() + static_cast<long>(first), item.bytes.end()}};
      }
      WriteAll(pty.master(), item.bytes.data(), first);
      log << "kestrova-sim: sent " << item.label << ": " << Hex(item.bytes) << std::endl;
      if (++index == options.items.size()) {
        index = 0;
        sending = options.repeat;
      }
      nextItem = now + interval;
    }

    Clock::time_point due = now + std::chrono::milliseconds(100);
    if (tail) due = std::min(due, tail->when);
    if (sending) due = std::min(due, nextItem);
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();

    pollfd pfd{pty.master(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(timeout, 0)));
    if (ready <= 0 || !(pfd.revents & POLLIN)) {
      continue;
    }
    std::uint8_t buf[64];
    const ssize_t n = ::read(pty.master(), buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != ReaderConnection::WakeByte) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", buf[i]);
        log << "kestrova-sim: unexpected byte " << text << std::endl;
        continue;
      }
      if (const auto settings = ReadHostSettings(pty.master())) {
        log << "kestrova-sim: host set " << settings->describe() << std::endl;
      }
      log << "kestrova-sim: wake byte 0x55" << std::endl;
      sending = true;
      index = 0;
      nextItem = Clock::now();
      tail.reset();
    }
  }
  return 0;
}
