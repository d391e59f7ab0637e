// Feeds byte streams, poll by poll, through Poll and FormatReaderLine.
//
// The first input byte chooses how the rest is read:
//  - even: any bytes in any chunks. Every line must be "unknown device" or
//    have the fixed shape of a known key's line.
//  - odd: replies, each arriving whole or split across two polls, perhaps
//    after a few stray bytes and a quiet poll, with a quiet poll after it.
//    Every reply must come out as its own line, in order, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FakeSerialLine.h"
#include "FamilyTable.h"
#include "FormatReaderLine.h"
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
    const auto field = FamilyTable::nameField(static_cast<std::uint8_t>(code));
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

void Check(bool holds) {
  if (!holds) std::abort();
}

void AnyChunks(FakeSerialLine& line, ReaderConnection& connection, const std::uint8_t* data,
               std::size_t size) {
  // Each control byte's low nibble says how many of the following bytes
  // arrive before the next poll (0: a poll that finds nothing).
  std::size_t i = 0;
  while (i < size) {
    const std::size_t chunk = data[i++] & 0x0F;
    for (std::size_t k = 0; k < chunk && i < size; ++k) {
      line.incoming.push_back(data[i++]);
    }
    if (const auto text = connection.Poll()) Check(HasKnownShape(*text));
  }
  while (!line.incoming.empty()) {
    if (const auto text = connection.Poll()) Check(HasKnownShape(*text));
  }
}

void QuietReplies(FakeSerialLine& line, ReaderConnection& connection, const std::uint8_t* data,
                  std::size_t size) {
  // Per reply: a control byte (low nibble: split offset, 0 or 9+ whole;
  // high nibble: stray bytes before it, alone in a poll, 0 to 8), then 9
  // reply bytes.
  std::size_t i = 0;
  while (i + 1 + kReplySize <= size) {
    const std::size_t split = data[i] & 0x0F;
    const std::size_t strays = (data[i] >> 4) % 9;
    ++i;
    ReaderReply reply{};
    for (auto& b : reply) b = data[i++];
    const std::string expected = FormatReaderLine(reply);

    if (strays > 0) {
      line.queue(std::vector<std::uint8_t>(strays, 0x5A));
      Check(!connection.Poll());
      Check(!connection.Poll());  // quiet
    }
    if (split > 0 && split < kReplySize) {
      line.queue({reply.begin(), reply.begin() + static_cast<long>(split)});
      Check(!connection.Poll());
      line.queue({reply.begin() + static_cast<long>(split), reply.end()});
    } else {
      line.queue({reply.begin(), reply.end()});
    }
    const auto text = connection.Poll();
    Check(text && *text == expected);
    Check(!connection.Poll());  // quiet
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  connection.WakeReader();
  if (data[0] & 1) {
    QuietReplies(line, connection, data + 1, size - 1);
  } else {
    AnyChunks(line, connection, data + 1, size - 1);
  }
  return 0;
}
