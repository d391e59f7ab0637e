#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Crc8.h"
#include "KeyReply.h"
#include "Pty.h"

namespace {

TEST(DallasCrc8, MatchesTheCheckValueAndARealRom) {
  const std::string check = "123456789";
  EXPECT_EQ(DallasCrc8(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xA1);
  // A DS1991's ROM in wire order with its CRC; the CRC over all 8 is 0.
  const std::uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
  EXPECT_EQ(DallasCrc8(rom, 7), 0xA2);
  EXPECT_EQ(DallasCrc8(rom, 8), 0x00);
}

TEST(ReplyForKey, CarriesTheRomBackwardsWithTheKeysOwnCrc) {
  const auto reply = ReplyForKey("02-00000001B81C", 7);
  ASSERT_TRUE(reply);
  const ReaderReply expected{0xA2, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x02, 0x07};
  EXPECT_EQ(*reply, expected);
  EXPECT_TRUE(ReplyForKey("0c-000000a1b2c3", 0));  // either case
}

TEST(ReplyForKey, RejectsWhatIsNoW1Name) {
  for (const char* name : {"", "01-123", "0100000001B81C", "01-00000001B81", "G1-00000001B81C",
                           "01-00000001B81CX", "01_00000001B81C"}) {
    EXPECT_FALSE(ReplyForKey(name, 1)) << name;
  }
}

TEST(ParseHexBytes, TakesPairsOfDigitsWithOptionalSeparators) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(ParseHexBytes("0102ff"), (Bytes{0x01, 0x02, 0xFF}));
  EXPECT_EQ(ParseHexBytes("01 02:FF"), (Bytes{0x01, 0x02, 0xFF}));
  EXPECT_EQ(ParseHexBytes(""), Bytes{});
  for (const char* bad : {"0", "012", "0 1", "zz", "0x01"}) {
    EXPECT_FALSE(ParseHexBytes(bad)) << bad;
  }
}

// A host that set the exclusive flag and died keeps it set; the simulator
// clears it, unless the lock file names a host that still runs.
TEST(Pty, ReleasesTheExclusiveFlagOfAHostThatIsGone) {
  Pty pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  const auto exclusive = [&pty] {
    int flag = 0;
    EXPECT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &flag), 0);
    return flag != 0;
  };
  const int host = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(host, 0);
  ASSERT_EQ(::ioctl(host, TIOCEXCL), 0);

  std::string name = pty.devicePath().substr(5);  // "pts/3" -> "pts_3"
  for (char& c : name) c = c == '/' ? '_' : c;
  const std::string lock = "/tmp/LCK.." + name;
  std::ofstream(lock) << ::getpid() << "\n";
  EXPECT_FALSE(pty.releaseLeftExclusive());  // its host lives
  EXPECT_TRUE(exclusive());

  ::unlink(lock.c_str());
  ::close(host);  // gone, flag and all
  EXPECT_TRUE(pty.releaseLeftExclusive());
  EXPECT_FALSE(exclusive());
  EXPECT_FALSE(pty.releaseLeftExclusive());
}

}  // namespace
