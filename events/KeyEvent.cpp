/*
 * Builds key events from a reader's reply or from a key's written name, and writes their fields as
 * text. A name carries no CRC, so it is worked out: KeyFromOwfsName() turns its input into the w1
 * form and passes it to KeyFromW1Name(), which gets the CRC from CrcOf(). The functions share
 * nothing but the two constant digit tables.
 */
#include "KeyEvent.h"

#include <ctime>

#include "LocalTime.h"

#include "Crc8.h"
#include "FamilyTable.h"
#include "FormatReaderLine.h"

namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

// Puts family and serial where TouchFromReply() reads them in a reply, so that KeyCrc() serves for
// names too. The CRC's own place, reply[0], stays zero.
std::uint8_t CrcOf(std::uint8_t family, const std::array<std::uint8_t, 6>& serial) {
  ReaderReply reply{};
  reply[7] = family;
  for (std::size_t i = 0; i < 6; ++i) reply[1 + i] = serial[i];
  return KeyCrc(reply);
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexByte(std::uint8_t value) {
  return {kUpper[value >> 4], kUpper[value & 0x0F]};
}

std::string SerialHex(const KeyEvent& event) {
  std::string out;
  for (const auto b : event.serial) out += HexByte(b);
  return out;
}

std::string W1Name(const KeyEvent& event) {
  std::string out{kLower[event.family >> 4], kLower[event.family & 0x0F], '-'};
  for (const auto b : event.serial) {
    out.push_back(kLower[b >> 4]);
    out.push_back(kLower[b & 0x0F]);
  }
  return out;
}

std::optional<std::string> TypeName(std::uint8_t family) {
  const auto field = FamilyTable::nameField(family);
  if (!field) return std::nullopt;
  std::string name;
  // Spaces inside the field go too, not only those at its ends.
  for (const char c : *field) {
    if (c != ' ') name.push_back(c);
  }
  return name;
}

// The name is lowercase and the CRC uppercase, as in "01-0000016b8e22/0A". ReadLoop's hold window
// tells keys apart by this string, so both halves must be written the same way each time.
std::string KeyEvent::keyId() const {
  return W1Name(*this) + "/" + HexByte(crc);
}

KeyEvent TouchFromReply(const ReaderReply& reply, KeyEvent::Clock::time_point time,
                        std::string port, std::string device) {
  KeyEvent event;
  event.time = time;
  event.port = std::move(port);
  event.device = std::move(device);
  event.number = reply[8];
  event.family = reply[7];
  for (std::size_t i = 0; i < 6; ++i) event.serial[i] = reply[1 + i];
  event.crc = reply[0];
  // A reply whose CRC does not match still becomes an event; only this flag tells.
  event.crcOk = ReplyCrcOk(reply);
  event.line = FormatReaderLine(reply);
  return event;
}

std::optional<KeyEvent> KeyFromW1Name(std::string_view name) {
  if (name.size() != 15 || name[2] != '-') return std::nullopt;
  std::uint8_t bytes[7];
  for (std::size_t i = 0, pos = 0; i < 7; ++i, pos += 2) {
    // The family is read at 0 and 1, then the serial from 3 on; the last pair is at 13 and 14, the
    // end of the 15 characters.
    if (pos == 2) ++pos;  // the dash
    const int high = HexDigitValue(name[pos]);
    const int low = HexDigitValue(name[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  KeyEvent event;
  event.family = bytes[0];
  for (std::size_t i = 0; i < 6; ++i) event.serial[i] = bytes[1 + i];
  event.crc = CrcOf(event.family, event.serial);
  event.crcOk = true;
  return event;
}

std::optional<KeyEvent> KeyFromOwfsName(std::string_view name) {
  if (name.size() != 15 || name[2] != '.') return std::nullopt;
  std::string w1 = std::string(name.substr(0, 2)) + "-";
  for (std::size_t i = 0; i < 6; ++i) {
    // Takes the pairs from last to first: "01.000001FE0000" becomes "01-0000FE010000". Digits are
    // not checked here, as KeyFromW1Name() refuses bad ones.
    w1 += name.substr(3 + 2 * (5 - i), 2);
  }
  return KeyFromW1Name(w1);
}

std::string IsoLocalTime(KeyEvent::Clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  auto seconds = static_cast<std::time_t>(ms.count() / 1000);
  int millis = static_cast<int>(ms.count() % 1000);
  // One millisecond before 1970 gives 0 s and -1 ms, which becomes -1 s and 999 ms.
  if (millis < 0) {  // before 1970: floor, not truncate
    millis += 1000;
    --seconds;
  }
  const LocalTime local = LocalTimeAt(seconds);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local.fields);
  const int offset = local.utcOffsetMinutes;
  // The sign is printed apart from the hours, because -30 minutes has 0 whole hours and would lose
  // it: -210 gives "-03:30". The remainder keeps the hours to two digits.
  const int absOffset = (offset < 0 ? -offset : offset) % (100 * 60);
  char out[64];
  std::snprintf(out, sizeof out, "%s.%03d%c%02d:%02d", stamp, millis, offset < 0 ? '-' : '+',
                absOffset / 60, absOffset % 60);
  return out;
}
