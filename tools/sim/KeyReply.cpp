/*
 * Turns text into bytes to send: free hex into a byte list, or a w1 key name into a reader's
 * reply. Malformed text gives nullopt.
 */
#include "KeyReply.h"

#include "KeyEvent.h"

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // The waiting high digit, or -1 when a new byte may begin.
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == ':') {
      if (high >= 0) return std::nullopt;  // a separator splits no byte
      continue;
    }
    const int value = HexDigitValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  // Empty or separator-only text passes here and gives an empty list, not nullopt.
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::optional<ReaderReply> ReplyForKey(std::string_view w1Name, std::uint8_t number) {
  const auto key = KeyFromW1Name(w1Name);
  if (!key) {
    return std::nullopt;
  }
  ReaderReply reply{};
  reply[0] = key->crc;
  for (std::size_t i = 0; i < 6; ++i) {
    reply[1 + i] = key->serial[i];
  }
  reply[7] = key->family;
  reply[8] = number;
  return reply;
}
