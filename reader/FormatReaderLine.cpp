#include "FormatReaderLine.h"

#include <algorithm>

#include "FamilyTable.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutHexByte(char* out, std::uint8_t value) {
  *out++ = kHexDigits[value >> 4];
  *out++ = kHexDigits[value & 0x0F];
  return out;
}

}  // namespace

std::string FormatReaderLine(const ReaderReply& reply) {
  const auto name = FamilyTable::nameField(reply[7]);
  if (!name) {
    return "unknown device";
  }
  // Built in place and copied into the string once: one allocation.
  char line[40];
  char* out = line;
  *out++ = ' ';
  *out++ = ' ';
  // Position 8 with at least one digit: 0 gives "0", 0x0F "F", 0x10 "10".
  if (reply[8] >= 0x10) {
    *out++ = kHexDigits[reply[8] >> 4];
  }
  *out++ = kHexDigits[reply[8] & 0x0F];
  out = std::copy(name->begin(), name->end(), out);
  for (std::size_t i = 1; i <= 6; ++i) {
    out = PutHexByte(out, reply[i]);
  }
  out = std::copy_n("    ", 4, out);
  out = PutHexByte(out, reply[0]);
  return std::string(line, static_cast<std::size_t>(out - line));
}
