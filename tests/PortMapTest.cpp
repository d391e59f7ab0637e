#include <gtest/gtest.h>

#include "PortMap.h"

// Only names are worked out here; nothing is opened.
TEST(PortMap, ComNamesCountFromTheFirstSerialPortUnlessNamedOtherwise) {
  const std::string prefix = PortMap::kDefaultDevicePrefix;
  PortMap ports;
  EXPECT_EQ(ports.deviceFor("COM1"), prefix + "0");
  EXPECT_EQ(ports.deviceFor("COM2"), prefix + "1");
  EXPECT_EQ(ports.deviceFor("COM12"), prefix + "11");
  ports.setDevice(2, "/tmp/kestrova-reader");
  EXPECT_EQ(ports.deviceFor("COM2"), "/tmp/kestrova-reader");
  EXPECT_EQ(ports.deviceFor("COM1"), prefix + "0");
  for (const char* bad : {"", "COM", "COM0", "com1", "COM1x", "LPT1", "COM99999999999"}) {
    EXPECT_EQ(ports.deviceFor(bad), "") << bad;
  }
}
