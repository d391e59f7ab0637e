// The Win32 line's names: what the user gives (a COM name in any case, a
// device path) and what CreateFile is handed. The line itself is tested
// under Wine against the simulator (tests/support/windows/reader_e2e.sh).
#include <gtest/gtest.h>

#include "PortMap.h"
#include "Win32SerialLine.h"

namespace {

TEST(Win32SerialLine, ComNamesAreOpenedInTheDeviceNamespaceAndOtherNamesAsGiven) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "\\\\.\\COM1"},
      {"COM12", "\\\\.\\COM12"},  // past COM9 only this name opens it
      {"com3", "\\\\.\\com3"},
      {"\\\\.\\COM5", "\\\\.\\COM5"},
      {"COM", "COM"},
      {"COMX", "COMX"},
      {"COM1:", "COM1:"},
      {"NUL", "NUL"},
  };
  for (const auto& [given, opened] : cases) {
    EXPECT_EQ(Win32SerialLine::SystemPath(given), opened) << given;
  }
}

TEST(Win32SerialLine, OurComPortsAreWindowsOwnUnlessNamedOtherwise) {
  PortMap ports;
  EXPECT_EQ(ports.deviceFor("COM1"), "COM1");
  EXPECT_EQ(ports.deviceFor("COM2"), "COM2");
  ports.setDevice(1, "COM7");
  EXPECT_EQ(ports.deviceFor("COM1"), "COM7");
}

TEST(Win32SerialLine, APortThatIsNotThereIsNoOpenPort) {
  Win32SerialLine line;
  PortMap ports;
  ports.setDevice(1, "COM199");  // never linked in the tests' prefix
  Win32SerialLine missing(ports);
  EXPECT_FALSE(missing.open("COM1"));
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.errorText().rfind("COM199: ", 0), 0u) << missing.errorText();
  EXPECT_FALSE(line.open("LPT1"));
  EXPECT_EQ(line.errorText(), "no device for LPT1");
  std::uint8_t byte = 0;
  EXPECT_EQ(missing.read(&byte, 1).outcome, ReadResult::Outcome::Nothing);
  EXPECT_EQ(missing.write(&byte, 1), 0u);
}

}  // namespace
