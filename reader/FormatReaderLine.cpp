#include "FormatReaderLine.h"

#include "FamilyTable.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, std::uint8_t value) {
  out.push_back(kHexDigits[value >> 4]);
  out.push_back(kHexDigits[value & 0x0F]);
}

// At least one digit: 0 gives "0", 0x0F gives "F", 0x10 gives "10".
void AppendHexMinimal(std::string& out, std::uint8_t value) {
  if (value >= 0x10) {
    out.push_back(kHexDigits[value >> 4]);
  }
  out.push_back(kHexDigits[value & 0x0F]);
}

}  // namespace

std::string FormatReaderLine(const ReaderReply& reply) {
  const auto name = FamilyTable::NameField(reply[7]);
  if (!name) {
    return "unknown device";
  }

  std::string line;
  line.reserve(36);
  line += "  ";
  AppendHexMinimal(line, reply[8]);
  line += *name;
  for (std::size_t i = 1; i <= 6; ++i) {
    AppendHexByte(line, reply[i]);
  }
  line += "    ";
  AppendHexByte(line, reply[0]);
  return line;
}
