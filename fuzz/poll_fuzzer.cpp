// Feeds arbitrary byte streams, in arbitrary chunks, through Poll and
// FormatReaderLine. Every line must be "unknown device" or have the fixed
// shape of a known key's line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FakeSerialLine.h"
#include "FamilyTable.h"
#include "ReaderConnection.h"

namespace {

bool IsHexUpper(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool HasKnownShape(const std::string& line) {
  if (line == "unknown device") return true;
  if (line.size() < 34 || line.compare(0, 2, "  ") != 0) return false;
  std::size_t pos = 2;
  const std::size_t digits = IsHexUpper(line[3]) ? 2 : 1;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!IsHexUpper(line[pos++])) return false;
  }
  const auto name = line.substr(pos, line.size() - pos - 18);
  bool known = false;
  for (int code = 0; code < 256; ++code) {
    const auto field = FamilyTable::NameField(static_cast<std::uint8_t>(code));
    known = known || (field && *field == name);
  }
  if (!known) return false;
  pos = line.size() - 18;
  for (std::size_t i = 0; i < 12; ++i) {
    if (!IsHexUpper(line[pos++])) return false;
  }
  if (line.compare(pos, 4, "    ") != 0) return false;
  return IsHexUpper(line[pos + 4]) && IsHexUpper(line[pos + 5]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  connection.WakeReader();

  // Each input byte's low nibble says how many of the following bytes
  // arrive before the next poll (0: a poll that finds nothing).
  std::size_t i = 0;
  while (i < size) {
    const std::size_t chunk = data[i++] & 0x0F;
    for (std::size_t k = 0; k < chunk && i < size; ++k) {
      line.incoming.push_back(data[i++]);
    }
    if (const auto text = connection.Poll()) {
      if (!HasKnownShape(*text)) std::abort();
    }
  }
  while (!line.incoming.empty()) {
    if (const auto text = connection.Poll()) {
      if (!HasKnownShape(*text)) std::abort();
    }
  }
  return 0;
}
