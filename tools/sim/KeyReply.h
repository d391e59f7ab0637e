#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ReaderReply.h"

// The reply a reader sends for a key named the way Linux's w1 subsystem names
// a device: "FF-SSSSSSSSSSSS", the family code and the 48-bit serial number
// in hex, most significant byte first.
//
// The reply carries the ROM code backwards: the CRC first, then the serial
// number from its most significant byte down, then the family code, then
// the reader's own value for the "№" column. The CRC is the one the key
// itself holds: the 1-Wire CRC-8 over the ROM in wire order (family code,
// then the serial number least significant byte first).
std::optional<ReaderReply> ReplyForKey(std::string_view w1Name, std::uint8_t number);

// "0102ff" or "01 02 FF" to bytes; nothing for an odd digit count or a
// character that is no hex digit.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);
