#include <gtest/gtest.h>

#include "PortMap.h"

TEST(PortMap, ComNamesMapToTheSerialPortsUnlessNamedOtherwise) {
  PortMap ports;
  EXPECT_EQ(ports.deviceFor("COM1"), "/dev/ttyS0");
  EXPECT_EQ(ports.deviceFor("COM2"), "/dev/ttyS1");
  ports.setDevice(2, "/dev/ttyUSB0");
  EXPECT_EQ(ports.deviceFor("COM2"), "/dev/ttyUSB0");
  EXPECT_EQ(ports.deviceFor("COM1"), "/dev/ttyS0");
  for (const char* bad : {"", "COM", "COM0", "com1", "COM1x", "LPT1", "COM99999999999"}) {
    EXPECT_EQ(ports.deviceFor(bad), "") << bad;
  }
}
