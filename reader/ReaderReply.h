#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One reply of the key reader: 9 bytes, numbered in the order they arrive.
//   0     the key's CRC byte
//   1..6  the six serial-number bytes, shown in this order
//   7     the 1-Wire family code
//   8     the value shown under the "№" heading
constexpr std::size_t kReplySize = 9;
using ReaderReply = std::array<std::uint8_t, kReplySize>;
