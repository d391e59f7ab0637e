#include "PosixSerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "LineTermios.h"

namespace {

// How long a write may take to reach the driver. The wake byte must be on
// its way before the reader's settle time starts.
constexpr std::chrono::milliseconds kWriteTime{500};

}  // namespace

PosixSerialLine::PosixSerialLine(PortMap ports, TermiosWriter writeTermios)
    : ports_(std::move(ports)), writeTermios_(std::move(writeTermios)) {}

PosixSerialLine::~PosixSerialLine() {
  close();
}

bool PosixSerialLine::fail(const std::string& why) {
  errorText_ = device_.empty() ? why : device_ + ": " + why;
  return false;
}

bool PosixSerialLine::failOpen(int error) {
  if (error == EBUSY) return fail("in use by another program");  // held exclusively
  if (error == EACCES || error == EPERM) {
    // Readable and writable to us, yet refused: another program holds it.
    if (::access(realDevice_.c_str(), R_OK | W_OK) == 0) return fail("in use by another program");
  }
  return fail(std::strerror(error));
}

bool PosixSerialLine::open(const std::string& portName) {
  close();
  device_ = ports_.deviceFor(portName);
  if (device_.empty()) {
    return fail("no device for " + portName);
  }
  realDevice_ = RealDevicePath(device_);
  // The lock folder is everyone's: a FIFO in a lock file's place is never
  // read, so never waited on.
  if (const std::string strange = StrangeLockFile(realDevice_); !strange.empty()) {
    return fail("its lock file " + strange + " is no regular file");
  }
  // The device's own path, so that the lock file is the same whichever
  // name the user gave it.
  if (std::string holder; !lock_.take(realDevice_, &holder)) {
    return fail("in use by " + holder);
  }
  // Non-blocking: a modem line that is not up never holds the open.
  fd_ = ::open(realDevice_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    lock_.release();
    return failOpen(error);
  }
  if (!::isatty(fd_)) {
    close();
    return fail("not a serial device");
  }
  // Exclusive: a second open, by us or another program, fails with EBUSY.
  ::ioctl(fd_, TIOCEXCL);
  errorText_.clear();
  return true;
}

bool PosixSerialLine::isOpen() const {
  return lost_ || fd_ >= 0;
}

void PosixSerialLine::close() {
  lost_ = false;
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
  lock_.release();
}

void PosixSerialLine::markLost(const std::string& why) {
  if (lost_) return;
  fail(why);
  // One place, one reaction: the descriptor of a device that has gone only
  // ever reports itself ready, so it is closed now, not at the next poll.
  close();
  lost_ = true;
}

bool PosixSerialLine::setImmediateReads() {
  // The descriptor is non-blocking and the line is set to return at once.
  return fd_ >= 0 || fail("port is not open");
}

bool PosixSerialLine::setLineSettings(const LineSettings& settings) {
  if (fd_ < 0) return fail("port is not open");
  std::string error;
  return WriteReaderTermios(fd_, settings.baudRate, &error, writeTermios_) || fail(error);
}

bool PosixSerialLine::setReceiveEventMask() {
  // Linux has no receive event mask: the descriptor is readable when a
  // character has arrived, which is all the mask would ask for.
  return fd_ >= 0 || fail("port is not open");
}

void PosixSerialLine::setModemLine(int line, bool high) {
  // Fails on a pseudo-terminal (no modem lines); of no interest either way.
  if (fd_ < 0) return;  // a lost device: nothing left to switch
  ::ioctl(fd_, high ? TIOCMBIS : TIOCMBIC, &line);
}

void PosixSerialLine::setDtr(bool high) {
  setModemLine(TIOCM_DTR, high);
}

void PosixSerialLine::setRts(bool high) {
  setModemLine(TIOCM_RTS, high);
}

void PosixSerialLine::discardInput() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

std::size_t PosixSerialLine::write(const std::uint8_t* data, std::size_t size) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kWriteTime;
  std::size_t done = 0;
  while (fd_ >= 0 && done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      fail(std::strerror(errno));
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      fail("takes nothing within " + std::to_string(kWriteTime.count()) + " ms");
      break;
    }
    pollfd pfd{fd_, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()));
  }
  return done;
}

ReadResult PosixSerialLine::read(std::uint8_t* data, std::size_t maxSize) {
  if (lost_) return ReadResult::lost();
  if (fd_ < 0 || maxSize == 0) return ReadResult::nothing();
  // A line set to return at once reads 0 bytes both when nothing came and
  // when the device hung up: one poll() tells the two apart.
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, 0) <= 0) return ReadResult::nothing();
  if (!(pfd.revents & POLLIN)) {
    markLost("the device hung up");
    return ReadResult::lost();
  }
  const ssize_t got = ::read(fd_, data, maxSize);
  if (got > 0) return ReadResult::bytes(static_cast<std::size_t>(got));
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::nothing();
  if (got < 0) {
    markLost(std::strerror(errno));
    return ReadResult::lost();
  }
  if (pfd.revents & (POLLHUP | POLLERR)) {
    markLost("the device hung up");
    return ReadResult::lost();
  }
  return ReadResult::nothing();
}
