/*
 * Owns both descriptors of a pseudo-terminal pair and the path of its device end. A descriptor of
 * -1 means closed, so closing twice does no harm. Opening, move assignment and destruction all go
 * through close(), which builds on hangUp().
 */
#include "Pty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "PortLock.h"

Pty::~Pty() {
  close();
}

// The source is left with -1, so its destructor cannot close descriptors that now belong here.
Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      path_(std::move(other.path_)) {}

Pty& Pty::operator=(Pty&& other) noexcept {
  if (this != &other) {
    close();
    master_ = std::exchange(other.master_, -1);
    slave_ = std::exchange(other.slave_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool Pty::open(std::string* error) {
  close();
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  char name[128] = {};
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    if (error) *error = std::strerror(errno);
    master_ = slave_ = -1;
    return false;
  }
  // Programs started by exec must not inherit the ends, or they would keep the pair open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = name;
  return true;
}

void Pty::close() {
  hangUp();
  path_.clear();
}

void Pty::hangUp() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

bool Pty::releaseLeftExclusive() const {
  int exclusive = 0;
  // The flag is read first, so true means it was really set.
  if (slave_ < 0 || ::ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
  if (!DeviceHolder(path_).empty()) return false;  // its host is alive
  return ::ioctl(slave_, TIOCNXCL) == 0;
}
