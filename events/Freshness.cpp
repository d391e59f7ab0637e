/*
 * Compares the time written in a record with the clock and marks the record when the two are too
 * far apart. asPublished() gets the time through RecordTime(), which parses the JSON and hands the
 * text to ParseIso(); late() then judges it. A time that cannot be read is treated as late.
 */
#include "Freshness.h"

#include <nlohmann/json.hpp>

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 falls in year 1969 of
  // that count: 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool Digits(const std::string& text, std::size_t at, std::size_t count, int* value) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// "2026-12-15T07:20:31.123+02:00", exactly as IsoLocalTime writes it.
std::optional<KeyEvent::Clock::time_point> ParseIso(const std::string& s) {
  int year, month, day, hour, minute, second, millis, offHours, offMinutes;
  // The length is tested first, which makes the fixed positions after it valid to index.
  if (s.size() != 29 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      s[19] != '.' || (s[23] != '+' && s[23] != '-') || s[26] != ':') {
    return std::nullopt;
  }
  if (!Digits(s, 0, 4, &year) || !Digits(s, 5, 2, &month) || !Digits(s, 8, 2, &day) || !Digits(s, 11, 2, &hour) ||
      !Digits(s, 14, 2, &minute) || !Digits(s, 17, 2, &second) || !Digits(s, 20, 3, &millis) ||
      !Digits(s, 24, 2, &offHours) || !Digits(s, 27, 2, &offMinutes)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // The sign covers hours and minutes: -05:30 gives -19800 s, and subtracting that moves the time
  // forward to UTC.
  const long long offset = (s[23] == '-' ? -1 : 1) * (offHours * 60LL + offMinutes) * 60;
  const long long seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                            hour * 3600LL + minute * 60LL + second - offset;
  return KeyEvent::Clock::time_point(
      std::chrono::duration_cast<KeyEvent::Clock::duration>(std::chrono::milliseconds(seconds * 1000 + millis)));
}

}  // namespace

std::optional<KeyEvent::Clock::time_point> RecordTime(const std::string& record) {
  // With exceptions off, text that is not JSON gives a discarded value, which is_object() refuses.
  const auto json = nlohmann::json::parse(record, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto time = json.find("time");
  if (time == json.end() || !time->is_string()) return std::nullopt;
  return ParseIso(time->get<std::string>());
}

bool Freshness::late(Clock::time_point happened) const {
  const auto now = now_();
  // Exactly fresh_ away still counts as fresh, on both sides.
  return now - happened > fresh_ || happened - now > fresh_;
}

std::string Freshness::asPublished(const std::string& record) const {
  const auto happened = RecordTime(record);
  if (happened && !late(*happened)) return record;
  const std::size_t end = record.find_last_of('}');
  if (end == std::string::npos) return record;
  // Spliced in as text so that the rest stays as written: {"id":"a-1"} becomes
  // {"id":"a-1","late":true}.
  return record.substr(0, end) + ",\"late\":true" + record.substr(end);
}
