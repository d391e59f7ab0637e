#include "ListText.h"

#include <cstdint>

namespace {

// Windows-1251's upper half below the letters А..я (0xC0..0xFF, which are
// U+0410..U+044F in order): the code point of each byte 0x80..0xBF, 0 where
// the code page has none.
constexpr char32_t kUpper[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

char ToWindows1251(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<char>(0xC0 + (c - 0x0410));
  for (unsigned i = 0; i < 64; ++i) {
    if (kUpper[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// The next code point of `s` from `i` (advanced past it); U+FFFD for a
// malformed sequence, which takes its lead byte and the continuation bytes
// that follow it.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const auto byte = [&s](std::size_t at) { return static_cast<std::uint8_t>(s[at]); };
  const std::uint8_t lead = byte(i);
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07u;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const std::uint8_t next = byte(i + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      i += static_cast<std::size_t>(k);  // the lead and the continuations before this byte
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace

std::string AppendedText(bool lastLineEmpty, const std::string& line) {
  return lastLineEmpty ? line + "\n" : "\n" + line;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;  // the CR of a CR LF: the LF brings it back
    }
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Windows1251(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    out += ToWindows1251(NextCodePoint(utf8, i));
  }
  return out;
}

std::string ErrorBoxText(const std::string& message) {
  // Any byte of a character beyond ASCII sorts above "." (0x2E), as the
  // character itself does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}
