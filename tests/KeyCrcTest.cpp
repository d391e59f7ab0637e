// The key's CRC against values worked out apart from the product's table:
// serials whose every byte counts, so a byte out of place shows.
#include <gtest/gtest.h>

#include <vector>

#include "Crc8.h"

namespace {

// The 1-Wire CRC bit by bit, as the data sheet draws its shift register.
std::uint8_t BitwiseCrc(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc = static_cast<std::uint8_t>(crc >> 1);
      if (mix) crc ^= 0x8C;
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

ReaderReply ReplyOf(std::uint8_t family, const std::vector<std::uint8_t>& serialMsbFirst) {
  ReaderReply reply{};
  for (std::size_t i = 0; i < 6; ++i) reply[1 + i] = serialMsbFirst[i];
  reply[7] = family;
  reply[8] = 0x03;
  return reply;
}

TEST(KeyCrc, MatchesValuesWorkedOutApart) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(DallasCrc8(digits, sizeof digits), 0xA1);
  // Worked by hand over the ROM in wire order: 01 AB 90 78 56 34 12.
  EXPECT_EQ(KeyCrc(ReplyOf(0x01, {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB})), 0x07);

  const struct {
    std::uint8_t family;
    std::vector<std::uint8_t> serial;
  } keys[] = {
      {0x01, {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB}}, {0x0C, {0xFF, 0x00, 0x80, 0x01, 0x7F, 0xFE}},
      {0x23, {0x80, 0x00, 0x00, 0x00, 0x00, 0x01}}, {0x96, {0xDE, 0xAD, 0xBE, 0xEF, 0x42, 0x24}},
      {0x01, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& key : keys) {
    // Wire order: the family code, then the serial least significant byte first.
    const std::vector<std::uint8_t> rom{key.family, key.serial[5], key.serial[4], key.serial[3],
                                        key.serial[2], key.serial[1], key.serial[0]};
    ReaderReply reply = ReplyOf(key.family, key.serial);
    const std::uint8_t expected = BitwiseCrc(rom);
    EXPECT_EQ(KeyCrc(reply), expected) << int(key.family);
    reply[0] = expected;
    EXPECT_TRUE(ReplyCrcOk(reply));
    // A ROM with its CRC after it sums to 0.
    std::vector<std::uint8_t> whole = rom;
    whole.push_back(expected);
    EXPECT_EQ(DallasCrc8(whole.data(), whole.size()), 0);
    reply[0] = static_cast<std::uint8_t>(expected ^ 0x01);
    EXPECT_FALSE(ReplyCrcOk(reply));
  }
}

}  // namespace
