/*
 * Checks how COM names turn into device paths and which source of a path wins. A PortMap starts
 * with default names, and the settings file and then the command line are read into that same map,
 * so the later one replaces only the ports it names. The settings test points XDG_CONFIG_HOME at a
 * temporary folder before it asks for the settings path, and puts the variable back at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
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
  // The number is the one in the COM name, not the device's index from 0: 2 changes COM2 and
  // leaves COM1 alone.
  ports.setDevice(2, "/tmp/kestrova-reader");
  EXPECT_EQ(ports.deviceFor("COM2"), "/tmp/kestrova-reader");
  EXPECT_EQ(ports.deviceFor("COM1"), prefix + "0");
  // An empty path is the refusal. Numbers start at 1, case counts, nothing may follow the digits,
  // and eleven nines are more than 32 bits hold.
  for (const char* bad : {"", "COM", "COM0", "com1", "COM1x", "LPT1", "COM99999999999"}) {
    EXPECT_EQ(ports.deviceFor(bad), "") << bad;
  }
}

// The window's settings file names the ports; the command line still wins.
TEST(PortSettings, NameThePortsAndTheCommandLineWins) {
  char made[] = "/tmp/kestrova-settings-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string folder = made;
  // Copied, because setenv may make the pointer from getenv invalid.
  const std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  EXPECT_EQ(PortSettingsFile(), folder + "/kestrova/kestrova.conf");
  // The folder must be there first: ofstream creates a file but no folders.
  ASSERT_EQ(::mkdir((folder + "/kestrova").c_str(), 0700), 0);
  // COM1 under [other] must not count. The spaces round =, the CR and the quotes must not end up
  // in the paths.
  std::ofstream(PortSettingsFile()) << "; mine\n[other]\nCOM1=/dev/no\n[ports]\nCOM1 = /dev/pts/7\r\nCOM2=\"/tmp/kestrova-reader\"\n";

  PortMap ports;
  std::string error;
  ASSERT_TRUE(ReadPortSettings(PortSettingsFile(), ports, &error)) << error;
  EXPECT_EQ(ports.deviceFor("COM1"), "/dev/pts/7");
  EXPECT_EQ(ports.deviceFor("COM2"), "/tmp/kestrova-reader");
  CommandLine cli("kestrova", "");
  AddPortOptions(cli);
  char program[] = "kestrova", option[] = "--com2", device[] = "/dev/pts/9";
  char* argv[] = {program, option, device};
  ASSERT_EQ(cli.parse(3, argv, "1"), -1);
  ASSERT_EQ(ReadPortOptions(cli, ports), -1);
  EXPECT_EQ(ports.deviceFor("COM1"), "/dev/pts/7");
  EXPECT_EQ(ports.deviceFor("COM2"), "/dev/pts/9");

  PortMap none;
  // A missing file is no error, and the defaults stay in force.
  EXPECT_TRUE(ReadPortSettings(folder + "/missing.conf", none, &error));
  EXPECT_EQ(none.deviceFor("COM1"), std::string(PortMap::kDefaultDevicePrefix) + "0");
  // A settings file that is a FIFO nobody writes, a folder or endless is
  // said, never waited on or read without end.
  ASSERT_EQ(::mkfifo((folder + "/fifo.conf").c_str(), 0600), 0);
  for (const std::string& bad : {folder + "/fifo.conf", folder, std::string("/dev/zero")}) {
    EXPECT_FALSE(ReadPortSettings(bad, none, &error)) << bad;
    // Searching back from position 0 can match only at the start, so what follows "it is" may
    // differ by kind.
    EXPECT_EQ(error.rfind("cannot read the settings file " + bad + ": it is ", 0), 0u) << error;
  }
  if (saved.empty()) unsetenv("XDG_CONFIG_HOME"); else setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  ::unlink((folder + "/kestrova/kestrova.conf").c_str());
  ::rmdir((folder + "/kestrova").c_str());
  ::unlink((folder + "/fifo.conf").c_str());
  ::rmdir(folder.c_str());
}
