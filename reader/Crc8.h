#pragma once

#include <cstddef>
#include <cstdint>

#include "ReaderReply.h"

// The Dallas/Maxim 1-Wire CRC-8: polynomial x^8 + x^5 + x^4 + 1, processed
// least significant bit first (reflected 0x8C), initial value 0. The check
// value for "123456789" is 0xA1. A ROM code whose last byte is the CRC of
// the first seven has a CRC of 0 over all eight.
std::uint8_t DallasCrc8(const std::uint8_t* data, std::size_t size);

// The CRC a key holds for its family code and serial number: over the ROM in
// wire order, the family code, then the serial number least significant byte
// first. A reply carries the serial most significant byte first (positions 1
// to 6), so that is positions 7, 6, 5, 4, 3, 2, 1.
std::uint8_t KeyCrc(const ReaderReply& reply);

// True when position 0 of the reply is the key's own CRC.
inline bool ReplyCrcOk(const ReaderReply& reply) {
  return KeyCrc(reply) == reply[0];
}
