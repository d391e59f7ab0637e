#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Maps a 1-Wire family code to the name field that stands between the first
// column and the serial number of a display line. Every space in a field
// counts: the columns of the list line up on them.
struct FamilyTable {
  static std::optional<std::string_view> nameField(std::uint8_t familyCode);
};
