#pragma once

#include <cstddef>
#include <cstdint>

// The Dallas/Maxim 1-Wire CRC-8: polynomial x^8 + x^5 + x^4 + 1, processed
// least significant bit first (reflected 0x8C), initial value 0. The check
// value for "123456789" is 0xA1. A ROM code whose last byte is the CRC of
// the first seven has a CRC of 0 over all eight.
std::uint8_t DallasCrc8(const std::uint8_t* data, std::size_t size);
