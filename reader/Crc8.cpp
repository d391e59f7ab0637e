#include "Crc8.h"

#include <array>

namespace {

// One byte of the CRC register for every byte value: the bitwise loop done
// once, at compile time.
constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    auto crc = static_cast<std::uint8_t>(value);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint8_t>((crc & 0x01) ? (crc >> 1) ^ 0x8C : crc >> 1);
    }
    table[static_cast<std::size_t>(value)] = crc;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint8_t DallasCrc8(const std::uint8_t* data, std::size_t size) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc = kTable[crc ^ data[i]];
  }
  return crc;
}

std::uint8_t KeyCrc(const ReaderReply& reply) {
  const std::uint8_t rom[7] = {reply[7], reply[6], reply[5], reply[4], reply[3], reply[2], reply[1]};
  return DallasCrc8(rom, sizeof rom);
}
