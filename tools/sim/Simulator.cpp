#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "HostSettings.h"
#include "ReaderConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSplitGap = std::chrono::milliseconds(200);

// Writes to the master end, which is non-blocking: a host that has gone (or
// reads nothing) leaves the pseudo-terminal's buffer full, and a blocking
// write there would hold the simulator past every stop signal, since an
// interrupted write() is simply made again. A write that cannot go on waits
// on the descriptor and the stop together, each wait bounded.
class PtyWriter {
 public:
  PtyWriter(int fd, const volatile std::sig_atomic_t* stop, int stopFd, std::ostream& log)
      : fd_(fd), stop_(stop), stopFd_(stopFd), log_(log) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  // Writes all of the bytes unless a stop comes first; false when it came.
  bool writeAll(const std::uint8_t* data, std::size_t size) {
    bool roomButRefused = false;
    while (size > 0) {
      if (*stop_) return false;
      const ssize_t n = ::write(fd_, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        roomButRefused = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return true;  // the pseudo-terminal failed: nothing more can go out
      }
      if (!saidWaiting_) {
        log_ << "kestrova-sim: nobody reads the port; the replies wait" << std::endl;
        saidWaiting_ = true;
      }
      // A pty may report room it then refuses (its buffer grows in chunks):
      // after such a refusal only the stop and the time are waited on, so
      // the wait never turns into a busy loop.
      pollfd fds[2] = {{roomButRefused ? -1 : fd_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, roomButRefused ? 50 : 100);
      roomButRefused = ready > 0 && (fds[0].revents & POLLOUT) != 0;
    }
    return true;
  }

  // A host woke the reader: a wait for the next one is said again.
  void hostCame() { saidWaiting_ = false; }

 private:
  int fd_;
  const volatile std::sig_atomic_t* stop_;
  int stopFd_;
  std::ostream& log_;
  bool saidWaiting_ = false;  // once until the next host
};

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
                 const volatile std::sig_atomic_t* stop, int stopFd) {
  const auto interval = std::chrono::milliseconds(options.intervalMs);
  bool sending = false;
  std::size_t index = 0;
  Clock::time_point nextItem{};
  std::optional<Pending> tail;  // the second part of a split item
  PtyWriter writer(pty.master(), stop, stopFd, log);

  while (!*stop) {
    if (pty.releaseLeftExclusive()) {
      log << "kestrova-sim: released the port its host left locked" << std::endl;
    }
    auto now = Clock::now();
    if (tail && now >= tail->when) {
      if (!writer.writeAll(tail->bytes.data(), tail->bytes.size())) break;
      tail.reset();
    }
    if (sending && !tail && now >= nextItem) {
      const SimItem& item = options.items[index];
      std::size_t first = item.bytes.size();
      if (options.split && item.bytes.size() > 1) {
        first = item.bytes.size() / 2;
        tail = Pending{now + kSplitGap, {item.bytes.begin() + static_cast<long>(first), item.bytes.end()}};
      }
      if (!writer.writeAll(item.bytes.data(), first)) break;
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

    pollfd fds[2] = {{pty.master(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(timeout, 0)));
    if (ready <= 0 || !(fds[0].revents & POLLIN)) {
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
      // The host's next turn-on asks for mark parity again: the line is
      // left where the pseudo-terminal takes that.
      if (!ForgetHostParity(pty.master())) {
        log << "kestrova-sim: the host's parity could not be taken back: " << std::strerror(errno) << std::endl;
      }
      log << "kestrova-sim: wake byte 0x55" << std::endl;
      writer.hostCame();
      sending = true;
      index = 0;
      nextItem = Clock::now();
      tail.reset();
    }
  }
  return 0;
}
