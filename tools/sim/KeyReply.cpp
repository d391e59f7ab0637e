#include "KeyReply.h"

#include <array>

#include "Crc8.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == ':') {
      if (high >= 0) return std::nullopt;  // a separator splits no byte
      continue;
    }
    const int value = HexValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::optional<ReaderReply> ReplyForKey(std::string_view w1Name, std::uint8_t number) {
  if (w1Name.size() != 15 || w1Name[2] != '-') {
    return std::nullopt;
  }
  const auto family = ParseHexBytes(w1Name.substr(0, 2));
  const auto serial = ParseHexBytes(w1Name.substr(3));
  if (!family || !serial || family->size() != 1 || serial->size() != 6) {
    return std::nullopt;
  }

  std::array<std::uint8_t, 8> rom{};  // wire order: family, serial LSB first, CRC
  rom[0] = (*family)[0];
  for (std::size_t i = 0; i < 6; ++i) {
    rom[1 + i] = (*serial)[5 - i];
  }
  rom[7] = DallasCrc8(rom.data(), 7);

  ReaderReply reply{};
  for (std::size_t i = 0; i < 8; ++i) {
    reply[i] = rom[7 - i];
  }
  reply[8] = number;
  return reply;
}
