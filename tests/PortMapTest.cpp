#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "PortMap.h"
#include "PortOptions.h"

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

// The window's settings file names the ports; the command line still wins.
TEST(PortSettings, NameThePortsAndTheCommandLineWins) {
  QTemporaryDir home;
  const std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
  EXPECT_EQ(PortSettingsFile(), home.path() + "/kestrova/kestrova.conf");
  QDir(home.path()).mkpath("kestrova");
  std::ofstream(PortSettingsFile().toStdString()) << "[ports]\nCOM1=/dev/pts/7\nCOM2=/tmp/kestrova-reader\n";

  PortMap ports;
  ReadPortSettings(PortSettingsFile(), ports);
  EXPECT_EQ(ports.deviceFor("COM1"), "/dev/pts/7");
  EXPECT_EQ(ports.deviceFor("COM2"), "/tmp/kestrova-reader");
  CommandLine cli(QStringLiteral("kestrova"), QString());
  AddPortOptions(cli);
  char program[] = "kestrova", option[] = "--com2", device[] = "/dev/pts/9";
  char* argv[] = {program, option, device};
  ASSERT_EQ(cli.parse(3, argv, "1"), -1);
  ASSERT_EQ(ReadPortOptions(cli, ports), -1);
  EXPECT_EQ(ports.deviceFor("COM1"), "/dev/pts/7");
  EXPECT_EQ(ports.deviceFor("COM2"), "/dev/pts/9");

  PortMap none;
  ReadPortSettings(home.path() + "/missing.conf", none);
  EXPECT_EQ(none.deviceFor("COM1"), std::string(PortMap::kDefaultDevicePrefix) + "0");
  if (saved.empty()) unsetenv("XDG_CONFIG_HOME"); else setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}
