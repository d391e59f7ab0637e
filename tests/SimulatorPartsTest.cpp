#include <gtest/gtest.h>

#include <string>

#include "Crc8.h"
#include "KeyReply.h"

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

}  // namespace
