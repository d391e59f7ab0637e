#include "Since.h"

#include <ctime>

namespace {

// Exactly `count` digits at *at, as a number; moves past them.
std::optional<int> Digits(const char*& at, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i, ++at) {
    if (*at < '0' || *at > '9') return std::nullopt;
    value = value * 10 + (*at - '0');
  }
  return value;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// "7d", "12h", "30m": digits only, no sign, no space.
std::optional<std::int64_t> Ago(const std::string& text, std::int64_t nowMs) {
  if (text.size() < 2 || text.size() > 8) return std::nullopt;
  const char unit = text.back();
  const long long unitMs = unit == 'd' ? 86400000LL : unit == 'h' ? 3600000LL : unit == 'm' ? 60000LL : 0;
  if (unitMs == 0) return std::nullopt;
  long long amount = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    amount = amount * 10 + (text[i] - '0');
  }
  return nowMs - amount * unitMs;
}

}  // namespace

std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs) {
  if (const auto ago = Ago(text, nowMs)) return ago;
  // YYYY-MM-DD, then "T" or " " and hh:mm, then :ss: every field its own
  // count of digits, and a day that the month has.
  const char* at = text.c_str();
  const auto year = Digits(at, 4);
  if (!year || *at++ != '-') return std::nullopt;
  const auto month = Digits(at, 2);
  if (!month || *at++ != '-') return std::nullopt;
  const auto day = Digits(at, 2);
  if (!day || *year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*year, *month)) {
    return std::nullopt;
  }
  std::optional<int> hour = 0;
  std::optional<int> minute = 0;
  std::optional<int> second = 0;
  if (*at == 'T' || *at == ' ') {
    ++at;
    hour = Digits(at, 2);
    if (!hour || *at++ != ':' || !(minute = Digits(at, 2))) return std::nullopt;
    if (*at == ':') {
      ++at;
      second = Digits(at, 2);
    }
    if (!second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  }
  if (at != text.c_str() + text.size()) return std::nullopt;
  std::tm fields{};
  fields.tm_year = *year - 1900;
  fields.tm_mon = *month - 1;
  fields.tm_mday = *day;
  fields.tm_hour = *hour;
  fields.tm_min = *minute;
  fields.tm_sec = *second;
  fields.tm_isdst = -1;  // the zone's own rule for that day
  const std::time_t seconds = std::mktime(&fields);
  // A local time the clocks skip (the hour a summer time begins) comes back
  // moved: no such time was on any clock here.
  if (seconds == static_cast<std::time_t>(-1) || fields.tm_hour != *hour || fields.tm_min != *minute ||
      fields.tm_mday != *day) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(seconds) * 1000;
}
