// The line holds its device exclusively while open (only root gets past
// that, and the tests run as root, so the kernel's own flag is read), and
// gives it up at the close; a device it could not open it does not hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "PosixSerialLine.h"
#include "Pty.h"

namespace {

// The device's exclusive flag, on a descriptor of its own; -1 when unknown.
int Exclusive(int fd) {
  int on = -1;
  return ::ioctl(fd, TIOCGEXCL, &on) == 0 ? on : -1;
}

TEST(PosixSerialLineExclusive, HeldExclusivelyWhileOpenAndFreeAfter) {
  Pty pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  {
    // qemu-user passes no TIOCGEXCL on to the kernel: nothing to read there.
    const int probe = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    const int known = Exclusive(probe);
    ::close(probe);
    if (known < 0) GTEST_SKIP() << "the exclusive flag cannot be read here (TIOCGEXCL)";
  }
  PortMap ports;
  ports.setDevice(1, pty.devicePath());
  PosixSerialLine line(ports);
  for (int round = 0; round < 2; ++round) {  // again after a close
    ASSERT_TRUE(line.open("COM1")) << line.errorText();
    EXPECT_EQ(Exclusive(static_cast<int>(line.waitable().native())), 1) << "round " << round;
    line.close();
    const int other = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    EXPECT_EQ(Exclusive(other), 0) << "round " << round;
    ::close(other);
  }
}

TEST(PosixSerialLineExclusive, ADeviceThatWouldNotOpenIsNotHeld) {
  PortMap ports;
  ports.setDevice(1, "/nonexistent/kestrova-tty");
  PosixSerialLine first(ports);
  PosixSerialLine second(ports);
  ASSERT_FALSE(first.open("COM1"));
  // The second is told why the device does not open, not that the first holds it.
  EXPECT_FALSE(second.open("COM1"));
  EXPECT_EQ(second.errorText(), first.errorText());
}

}  // namespace
