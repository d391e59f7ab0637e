#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// For as long as it lives, the calling thread checks file permissions as an
// ordinary user would, even as root: CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH leave its effective set (they stay permitted, and come
// back at the end). Lets a test of "a folder we may not write" run as root,
// as CI does. A thread's capabilities are its own, so only the caller's file
// calls are affected.
class WithoutRootsFileRights {
 public:
  WithoutRootsFileRights() {
    if (::geteuid() != 0) return;
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutRootsFileRights() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutRootsFileRights(const WithoutRootsFileRights&) = delete;
  WithoutRootsFileRights& operator=(const WithoutRootsFileRights&) = delete;

  // True when file permissions now hold for this thread as for any user.
  bool holds() const { return ::geteuid() != 0 || active_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};
