/*
 * Computes the checksum bit by bit, without a table.
 */
#include "Crc8.h"

std::uint8_t DallasCrc8(const std::uint8_t* data, std::size_t size) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t byte = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      // The single byte 0x01 mixes on bits 0, 3, 4 and 6, giving 0x5E.
      const bool mix = ((crc ^ byte) & 0x01) != 0;
      crc = static_cast<std::uint8_t>(crc >> 1);
      if (mix) {
        crc ^= 0x8C;
      }
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}
