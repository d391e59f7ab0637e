#include "FamilyTable.h"

#include <array>
#include <utility>

namespace {

// DS1992 (0x08) has one more leading space than the others; that is how the
// list has always looked, so it is kept.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 11> kFamilies{{
    {0x01, "   DS1990    "},
    {0x02, "   DS1991    "},
    {0x08, "    DS1992    "},
    {0x06, "   DS1993    "},
    {0x04, "   DS1994    "},
    {0x0A, "   DS1995    "},
    {0x0C, "   DS1996    "},
    {0x09, "   DS1982    "},
    {0x0B, "   DS1985    "},
    {0x0F, "   DS1986    "},
    {0x10, "   DS1920    "},
}};

// Indexed by family code, so a lookup is one load; empty for no entry.
constexpr std::array<std::string_view, 256> MakeIndex() {
  std::array<std::string_view, 256> index{};
  for (const auto& [code, field] : kFamilies) {
    index[code] = field;
  }
  return index;
}

constexpr auto kIndex = MakeIndex();

}  // namespace

std::optional<std::string_view> FamilyTable::nameField(std::uint8_t familyCode) {
  const std::string_view field = kIndex[familyCode];
  if (field.empty()) {
    return std::nullopt;
  }
  return field;
}
