/*
 * Parses a key's rule lines into an AccessRules and judges them against a local time. ReadRule
 * splits off the first word and hands the rest to ReadHours or ReadDateRule; the small readers
 * below them only return false, and their callers word the message in *error. Text travels as
 * string_views into the caller's line, so that line must outlive the call. Days become bits, times
 * minutes and dates YYYYMMDD integers, which lets JudgeRules decide with plain comparisons.
 */
#include "AccessRules.h"

#include <array>

#include "Diagnostics.h"

namespace {

constexpr int kDay = 24 * 60;
constexpr std::array<const char*, 7> kDays{"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The first word and the rest, trimmed.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  // Text of nothing but white space gives two empty views.
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  return {text.substr(0, end), Trim(text.substr(end))};
}

// The exact count keeps signs and short forms out ("8" is not a two-digit hour) and, at the two or
// four digits used here, keeps number far from overflow. *value is untouched on failure.
bool Digits(std::string_view text, std::size_t count, int* value) {
  if (text.size() != count) return false;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  *value = number;
  return true;
}

std::optional<int> DayIndex(std::string_view name) {
  for (std::size_t i = 0; i < kDays.size(); ++i) {
    if (name == kDays[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

// "Mo", "Mo-Fr", "Sa-Mo" (a range that wraps past Sunday), or a list of
// them with commas and no spaces: "Mo,We,Fr".
bool ReadDays(std::string_view text, std::uint8_t* days) {
  *days = 0;
  // Each turn takes one part up to a comma. A single day is a range whose first and last are the
  // same, and an empty side, as in "Mo-", fails in DayIndex.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const std::size_t dash = part.find('-');
    const auto first = DayIndex(part.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : DayIndex(part.substr(dash + 1));
    if (!first || !last) return false;
    // Counts modulo 7 and tests for the end after setting the bit, so Sa-Mo visits 5, 6, 0 and a
    // single day sets one bit. A plain d <= last would set nothing for a range that wraps.
    for (int d = *first;; d = (d + 1) % 7) {
      *days = static_cast<std::uint8_t>(*days | 1u << d);
      if (d == *last) break;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // A comma must be followed by another part: "Mo," is refused here.
    if (text.empty()) return false;
  }
  return *days != 0;
}

// "HH:MM", 00:00 to 23:59; 24:00 too where `end`.
bool ReadClock(std::string_view text, bool end, int* minute) {
  int hour = 0;
  int min = 0;
  if (text.size() != 5 || text[2] != ':' || !Digits(text.substr(0, 2), 2, &hour) || !Digits(text.substr(3), 2, &min)) {
    return false;
  }
  // 24:00 gives 1440, one past the last minute of the day, which suits an exclusive end but could
  // never be a start.
  if (min > 59 || hour > 24 || (hour == 24 && (!end || min != 0))) return false;
  *minute = hour * 60 + min;
  return true;
}

int DaysIn(int year, int month) {
  static constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month indexes kLength, so it must already be 1 to 12; ReadDate tests that earlier in the
  // same condition.
  return month == 2 && leap ? 29 : kLength[month - 1];
}

// "YYYY-MM-DD", a day the calendar has.
bool ReadDate(std::string_view text, int* date) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4), 4, &year) ||
      !Digits(text.substr(5, 2), 2, &month) || !Digits(text.substr(8, 2), 2, &day)) {
    return false;
  }
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return false;
  *date = year * 10000 + month * 100 + day;
  return true;
}

std::string Quoted(std::string_view text) {
  return Diagnostics::Excerpt(std::string(text));
}

// "DAYS HH:MM-HH:MM", one of the comma-separated ranges of an hours line.
bool ReadHoursRange(std::string_view text, AccessRules::Hours* hours, std::string* error) {
  const auto [days, times] = SplitWord(text);
  if (days.empty() || times.empty()) {
    *error = "hours takes DAYS HH:MM-HH:MM (Mo-Fr 08:00-18:00): " + Quoted(text);
    return false;
  }
  if (!ReadDays(days, &hours->days)) {
    *error = "not days (Mo Tu We Th Fr Sa Su, or a range such as Mo-Fr): " + Quoted(days);
    return false;
  }
  // Both sides of the dash must be exactly five characters, so spaces around it, as in "08:00 -
  // 18:00", are refused.
  const std::size_t dash = times.find('-');
  if (dash == std::string_view::npos || !ReadClock(times.substr(0, dash), false, &hours->startMinute) ||
      !ReadClock(times.substr(dash + 1), true, &hours->endMinute)) {
    *error = "not a time range (HH:MM-HH:MM, 00:00 to 24:00): " + Quoted(times);
    return false;
  }
  // Must come before the wrap below, which would leave equal times as an end equal to the start,
  // matching no minute. A whole day is written 00:00-24:00, that is 0 to 1440.
  if (hours->endMinute == hours->startMinute) {
    *error = "the time range is empty: " + Quoted(times);
    return false;
  }
  // 22:00-06:00 is read as 1320 and 360 and stored as 1320 to 1800; JudgeRules relies on an end
  // above 1440 to find the part after midnight.
  if (hours->endMinute < hours->startMinute) hours->endMinute += kDay;  // past midnight
  return true;
}

bool ReadHours(std::string_view text, AccessRules* rules, std::string* error) {
  if (text.empty()) {
    *error = "hours takes DAYS HH:MM-HH:MM[, DAYS HH:MM-HH:MM ...]";
    return false;
  }
  // "Mo,We 08:00-10:00" has commas inside its days: a range ends at the
  // comma that follows its times.
  std::vector<AccessRules::Hours> read;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    // Skips commas until the text before one holds a colon. In "Mo,We 08:00-10:00, Sa 09:00-13:00"
    // the comma after Mo is passed over and the one after 10:00 ends the first range.
    while (comma != std::string_view::npos && text.substr(0, comma).find(':') == std::string_view::npos) {
      comma = text.find(',', comma + 1);
    }
    AccessRules::Hours hours;
    if (!ReadHoursRange(text.substr(0, comma), &hours, error)) return false;
    read.push_back(hours);
    if (comma == std::string_view::npos) break;
    text = Trim(text.substr(comma + 1));
    if (text.empty()) {
      *error = "nothing after the last comma of hours";
      return false;
    }
  }
  // Ranges are added only once the whole line has been read, so a faulty line leaves rules->hours
  // as it was. Adding rather than replacing lets several hours lines combine.
  rules->hours.insert(rules->hours.end(), read.begin(), read.end());
  return true;
}

bool ReadDateRule(std::string_view word, std::string_view text, std::optional<int>* date, std::string* error) {
  int value = 0;
  if (!ReadDate(text, &value)) {
    *error = std::string(word) + " takes a date, YYYY-MM-DD: " + Quoted(text);
    return false;
  }
  // Unlike hours, which add up, a second from or until is an error even when it repeats the same
  // date.
  if (*date) {
    *error = std::string(word) + " is given twice for this key";
    return false;
  }
  *date = value;
  return true;
}

}  // namespace

bool IsRuleWord(std::string_view word) {
  return word == "hours" || word == "from" || word == "until" || word == "off";
}

bool ReadRule(std::string_view line, AccessRules* rules, std::string* error) {
  const auto [word, rest] = SplitWord(line);
  if (word == "off") {
    if (!rest.empty()) {
      *error = "off takes nothing after it: " + Quoted(rest);
      return false;
    }
    rules->off = true;
    return true;
  }
  if (word == "hours") return ReadHours(rest, rules, error);
  if (word != "from" && word != "until") {
    *error = "not a rule (hours, from, until, off): " + Quoted(word);
    return false;
  }
  if (!ReadDateRule(word, rest, word == "from" ? &rules->from : &rules->until, error)) return false;
  // Checked after either date is stored, so the two lines may come in any order. Equal dates pass
  // and open the key for that one day. On false the date just read stays in *rules.
  if (rules->from && rules->until && *rules->until < *rules->from) {
    *error = "until is before from: the key would never open";
    return false;
  }
  return true;
}

AccessReason JudgeRules(const AccessRules& rules, const std::tm& local) {
  if (rules.off) return AccessReason::Off;
  // tm_year counts from 1900 and tm_mon from 0, so 126, 0, 5 becomes 20260105. With the year in
  // the highest digits, integer order is calendar order.
  const int date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  if (rules.from && date < *rules.from) return AccessReason::NotYet;
  // The date is that of the moment judged, so a range that runs past midnight on the until day
  // stops at midnight.
  if (rules.until && date > *rules.until) return AccessReason::Expired;
  if (rules.hours.empty()) return AccessReason::None;
  // Sunday, 0 in tm, becomes 6 and Monday, 1, becomes 0, matching the bits set by ReadDays. Adding
  // 6 instead of subtracting 1 keeps the value from going negative.
  const int today = (local.tm_wday + 6) % 7;  // tm counts from Sunday, the book from Monday
  const int yesterday = (today + 6) % 7;
  const int minute = local.tm_hour * 60 + local.tm_min;
  // One matching range is enough. With Fr 22:00-02:00, stored as 1320 to 1560, Saturday 01:30 is
  // minute 90: Friday's bit is set and 90 + 1440 = 1530 is below 1560, so the key opens.
  for (const AccessRules::Hours& hours : rules.hours) {
    if ((hours.days >> today & 1u) != 0 && minute >= hours.startMinute && minute < hours.endMinute) {
      return AccessReason::None;
    }
    // The part past midnight of a range that began yesterday.
    if ((hours.days >> yesterday & 1u) != 0 && minute + kDay < hours.endMinute) return AccessReason::None;
  }
  return AccessReason::Hours;
}
