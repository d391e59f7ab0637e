/*
 * Walks the text one sequence at a time, taking the length and the smallest permitted code from
 * the lead byte, and stops at the first fault; empty text passes.
 */
#include "Utf8.h"

bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { length = 2; min = 0x80; code = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; min = 0x800; code = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; min = 0x10000; code = c & 0x07; }
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // The bytes E0 80 80 decode to 0, below their min of 0x800, and fail here.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}
