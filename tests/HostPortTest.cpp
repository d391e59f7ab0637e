// The one address parser every server's address goes through.
#include <gtest/gtest.h>

#include "HostPort.h"

namespace {

// Good texts are parsed with 1883 as the default port, so a row without a port of its own must
// come back with 1883; bad ones must give no address at all.
TEST(HostPort, TakesEveryWayOfWritingAnAddressAndSaysItBack) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    const char* described;
  };
  const Case good[] = {
      {"broker.lan", "broker.lan", 1883, "broker.lan:1883"},
      {"broker.lan:9883", "broker.lan", 9883, "broker.lan:9883"},
      {"127.0.0.1:4304", "127.0.0.1", 4304, "127.0.0.1:4304"},
      {"[::1]", "::1", 1883, "[::1]:1883"},
      {"[::1]:4304", "::1", 4304, "[::1]:4304"},
      {"::1", "::1", 1883, "[::1]:1883"},
      {"fe80::1%eth0", "fe80::1%eth0", 1883, "[fe80::1%eth0]:1883"},
      {"h:65535", "h", 65535, "h:65535"},
  };
  std::string error;
  for (const Case& c : good) {
    const auto address = HostPort::parse(c.text, 1883, &error);
    ASSERT_TRUE(address) << c.text << ": " << error;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
    EXPECT_EQ(address->describe(), c.described) << c.text;
    // The default here is 1, a port no row uses: if describe() left the port out, the second parse
    // would end in :1 and fail. A bare ::1 comes back as [::1]:1883, which must read the same
    // again.
    EXPECT_EQ(HostPort::parse(address->describe(), 1, &error)->describe(), c.described);  // round trip
  }
  // Ports 0 and 65536 lie just outside the range, and the twenty nines overflow even 64 bits.
  for (const char* bad : {"", ":1883", "h:", "h:0", "h:65536", "h:+80", "h:8x", "[::1", "[::1]x", "[::1]:", "[]:80",
                          "h:99999999999999999999", "K][::", "[a]b]:1", "a b", "h\n",
                          // More than one colon outside brackets is an IPv6 address or nothing.
                          "h:1:2", "1:2:3:4:5:6:7:8:9", ":::", "::1:4304:x"}) {
    EXPECT_FALSE(HostPort::parse(bad, 1883, &error)) << bad;
  }
}

}  // namespace
