// --list-ports on Linux, against a tree of its own that looks like /sys and
// /dev: what counts as a port, its by-id name, the order. Nothing is opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PortList.h"

namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/portlistXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A tty in /sys/class/tty; with a device behind it when `device`, and an
  // 8250 UART's type when `type` is not empty.
  void Tty(const std::string& name, bool device, const std::string& type = "") {
    const fs::path folder = root_ / "sys/class/tty" / name;
    fs::create_directories(folder);
    if (device) fs::create_directory_symlink("../../devices/x", folder / "device");
    if (!type.empty()) std::ofstream(folder / "type") << type << "\n";
  }
  void ById(const std::string& link, const std::string& tty) {
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink("../../" + tty, root_ / "dev/serial/by-id" / link);
  }

  // Where the lister says a tty of the tree is: inside the tree.
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

  fs::path root_;
};

TEST_F(PortListTest, ListsPortsWithDevicesAndTheirByIdNames) {
  Tty("ttyUSB0", true);
  Tty("ttyACM0", true);
  Tty("tty1", false);            // a virtual console: no device
  Tty("ttyS0", true, "4");       // a 16550A that is there
  Tty("ttyS1", true, "0");       // an 8250 place with no UART
  Tty("ttyS2", true);            // no type to read: not counted
  ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");

  const std::vector<SerialPortEntry> ports = ListSerialPorts(root_.string());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].device, Dev("ttyACM0"));
  EXPECT_EQ(ports[0].about, "");
  EXPECT_EQ(ports[1].device, Dev("ttyS0"));
  EXPECT_EQ(ports[2].device, Dev("ttyUSB0"));
  EXPECT_EQ(ports[2].about, Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
}

TEST_F(PortListTest, NothingWhereTheSystemListsNothing) {
  EXPECT_TRUE(ListSerialPorts(root_.string()).empty());
}
