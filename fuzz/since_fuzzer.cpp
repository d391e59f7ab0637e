// Parses any text as --since. What is taken must be a time the text names:
// a date and time read back through the local calendar give the same
// fields, an age is a whole number of minutes back; nothing may crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Since.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zone = [] {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    return true;
  }();
  (void)zone;
  const std::string text(reinterpret_cast<const char*>(data), size);
  constexpr std::int64_t kNow = 1797312031123;
  const auto since = ParseSince(text, kNow);
  if (!since) return 0;
  if (text.back() == 'd' || text.back() == 'h' || text.back() == 'm') {
    if (*since > kNow || (kNow - *since) % 60000 != 0) std::abort();
    return 0;
  }
  const std::time_t seconds = static_cast<std::time_t>(*since / 1000);
  std::tm fields{};
  if (*since % 1000 != 0 || localtime_r(&seconds, &fields) == nullptr) std::abort();
  char back[32];
  std::snprintf(back, sizeof back, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
  if (text.compare(0, 10, back) != 0) std::abort();
  if (text.size() > 10) {
    std::snprintf(back, sizeof back, "%02d:%02d", fields.tm_hour, fields.tm_min);
    if (text.compare(11, 5, back) != 0) std::abort();
  }
  return 0;
}
