// Strict UTF-8, as key-book names and MQTT topics must be: each form at its
// bounds, and what lies just past them.
#include <gtest/gtest.h>

#include "Utf8.h"

namespace {

// Each valid bound is paired with the sequence just past it, so a decoder that is off by one at
// either end fails a row. For example U+10FFFF is F4 8F BF BF and is taken, while F4 90 80 80
// would be U+110000 and is refused.
TEST(Utf8, EachFormIsTakenToItsBoundsAndNoFurther) {
  struct Case {
    // Ends at the first zero byte, so a row cannot hold U+0000.
    const char* bytes;
    bool valid;
    const char* what;
  };
  // A hex escape swallows every hex digit after it: the 'z' in the last row ends "\x80", where a
  // letter from a to f would have joined it.
  const Case cases[] = {
      {"", true, "nothing"},
      {"key 7", true, "ASCII"},
      {"\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87", true, "Cyrillic"},
      {"\xC2\x80", true, "U+0080, the first of two bytes"},
      {"\xDF\xBF", true, "U+07FF, the last of two"},
      {"\xE0\xA0\x80", true, "U+0800, the first of three"},
      {"\xED\x9F\xBF", true, "U+D7FF, below the surrogates"},
      {"\xEE\x80\x80", true, "U+E000, above them"},
      {"\xEF\xBF\xBF", true, "U+FFFF, the last of three"},
      {"\xF0\x90\x80\x80", true, "U+10000, the first of four"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the last there is"},
      {"\x80", false, "a continuation alone"},
      {"\xC0\xAF", false, "an overlong '/'"},
      {"\xC1\xBF", false, "an overlong two"},
      {"\xE0\x9F\xBF", false, "an overlong three"},
      {"\xF0\x8F\xBF\xBF", false, "an overlong four"},
      {"\xED\xA0\x80", false, "U+D800, a surrogate"},
      {"\xED\xBF\xBF", false, "U+DFFF, a surrogate"},
      {"\xF4\x90\x80\x80", false, "U+110000, past the last"},
      {"\xF5\x80\x80\x80", false, "a lead byte past F4"},
      {"\xF8\x88\x80\x80\x80", false, "five bytes"},
      {"\xFF", false, "FF"},
      {"\xC2", false, "two cut short"},
      {"\xE0\xA0", false, "three cut short"},
      {"\xF0\x90\x80", false, "four cut short"},
      {"\xC2\x41", false, "no continuation"},
      {"\xE0\xA0\xC0", false, "no continuation at the end"},
      {"a\xF0\x90\x80\x80z\xC3\xA9", true, "mixed"},
  };
  for (const Case& c : cases) {
    // Names the row by its description, and goes on to the remaining rows after a failure.
    EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.what;
  }
}

}  // namespace
