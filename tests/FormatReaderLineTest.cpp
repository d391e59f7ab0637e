/*
 * Checks the text made from one nine-byte reader reply. A helper builds replies that differ only
 * in family code and number byte, so each expected line can be written out whole. A known code
 * gives number, name field, serial and CRC; an unknown one gives a fixed text instead.
 */
#include <gtest/gtest.h>

#include "FamilyTable.h"
#include "FormatReaderLine.h"

namespace {

// 10 11 12 13 14 15 16 01 08: CRC 0x10, serial 11..16, family 0x01, "№" 8.
ReaderReply Reply(std::uint8_t family = 0x01, std::uint8_t number = 0x08) {
  return {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, family, number};
}

struct FamilyCase {
  std::uint8_t code;
  // The padding belongs to the field: DS1992 has four spaces in front, the others three.
  const char* name;
};

TEST(FormatReaderLine, EveryFamilyHasItsNameFieldBetweenNumberAndSerial) {
  const FamilyCase cases[] = {
      {0x01, "   DS1990    "}, {0x02, "   DS1991    "}, {0x08, "    DS1992    "},
      {0x06, "   DS1993    "}, {0x04, "   DS1994    "}, {0x0A, "   DS1995    "},
      {0x0C, "   DS1996    "}, {0x09, "   DS1982    "}, {0x0B, "   DS1985    "},
      {0x0F, "   DS1986    "}, {0x10, "   DS1920    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatReaderLine(Reply(c.code)), std::string("  8") + c.name + "111213141516    10");
  }
  EXPECT_EQ(FormatReaderLine(Reply()), "  8   DS1990    111213141516    10");
  // 2 spaces + 1 digit + 13 for the name field + 12 serial digits + 4 spaces + 2 CRC digits = 34.
  EXPECT_EQ(FormatReaderLine(Reply()).size(), 34u);
  EXPECT_EQ(FormatReaderLine(Reply(0x08)), "  8    DS1992    111213141516    10");
}

TEST(FormatReaderLine, OnlyTheElevenFamiliesAreKnown) {
  int known = 0;
  // An int, because a std::uint8_t would wrap from 0xFF to 0 and the loop would never end.
  for (int code = 0; code <= 0xFF; ++code) {
    const auto line = FormatReaderLine(Reply(static_cast<std::uint8_t>(code)));
    if (FamilyTable::nameField(static_cast<std::uint8_t>(code))) {
      ++known;
      EXPECT_NE(line, "unknown device");
    } else {
      EXPECT_EQ(line, "unknown device") << "code " << code;
    }
  }
  // Without this count an empty table would pass the loop above.
  EXPECT_EQ(known, 11);
  // Whatever else the reply holds.
  EXPECT_EQ(FormatReaderLine({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0xFF}),
            "unknown device");
}

TEST(FormatReaderLine, FirstColumnTakesOneDigitBelow0x10AndShiftsTheRest) {
  const struct {
    std::uint8_t number;
    const char* line;
  } cases[] = {
      {0x00, "  0   DS1990    111213141516    10"},
      {0x0F, "  F   DS1990    111213141516    10"},
      {0x10, "  10   DS1990    111213141516    10"},
      {0x18, "  18   DS1990    111213141516    10"},
      {0xFF, "  FF   DS1990    111213141516    10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReaderLine(Reply(0x01, c.number)), c.line);
  }
}

TEST(FormatReaderLine, SerialInArrivalOrderUppercaseAndCrcNeverChecked) {
  // Serial byte 0x00 and CRC 0x0a print as 00 and 0A: only the first column drops a leading zero.
  const ReaderReply reply{0x0a, 0xab, 0xcd, 0xef, 0x00, 0x9f, 0xf0, 0x0C, 0xbe};
  EXPECT_EQ(FormatReaderLine(reply), "  BE   DS1996    ABCDEF009FF0    0A");
}

}  // namespace
