#include "SeenKeys.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "EventRecord.h"
#include "JournalToRead.h"

namespace {

std::string Time(std::int64_t ms) {
  return IsoLocalTime(KeyEvent::Clock::time_point{std::chrono::milliseconds(ms)});
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

namespace {

std::optional<std::vector<SeenKey>> ReadSeenKeysOnce(const std::string& file, std::int64_t sinceMs,
                                                     std::optional<ReadPath>* path, std::string* error) {
  Sqlite::Database db;
  *path = OpenJournalToRead(file, &db, error);
  if (!*path) return std::nullopt;
  // Read from the index alone: w1, verdict, time and type are all in it.
  Sqlite::Statement seen(db,
                         "SELECT w1, crc_ok, max(type), min(time_ms), max(time_ms), count(*) FROM events "
                         "INDEXED BY events_seen WHERE event = 'touch' AND time_ms >= ? "
                         "GROUP BY w1, crc_ok ORDER BY w1, crc_ok DESC");
  if (!seen.ready()) {
    *error = "the journal " + file + ": " + db.error();
    return std::nullopt;
  }
  seen.bind(1, sinceMs);
  std::vector<SeenKey> keys;
  int rc = SQLITE_ROW;
  while ((rc = seen.step()) == SQLITE_ROW) {
    SeenKey key;
    key.w1 = seen.text(0);
    key.crcOk = seen.integer(1) != 0;
    if (!seen.isNull(2)) key.type = seen.text(2);
    key.firstMs = seen.integer(3);
    key.lastMs = seen.integer(4);
    key.touches = seen.integer(5);
    keys.push_back(std::move(key));
  }
  if (rc != SQLITE_DONE) {
    *error = "the journal " + file + ": " + db.error();
    return std::nullopt;
  }
  return keys;
}

}  // namespace

std::optional<std::vector<SeenKey>> ReadSeenKeys(const std::string& file, std::int64_t sinceMs, std::string* error) {
  std::optional<ReadPath> path;
  auto keys = ReadSeenKeysOnce(file, sinceMs, &path, error);
  // A file read as it stands while a writer began on it is read again, now
  // beside that writer.
  if (keys && path == ReadPath::Immutable && WriterCame(file)) keys = ReadSeenKeysOnce(file, sinceMs, &path, error);
  return keys;
}

void WriteSeenKeys(std::ostream& out, const std::vector<SeenKey>& keys, const std::string& format,
                   const KeyBook* book) {
  const auto nameOf = [book](const SeenKey& key) { return book ? book->nameFor(key.w1) : std::nullopt; };
  if (format == "book") {
    out << "# Keys seen. Name a key after its ID; one in a comment has no name yet.\n";
    for (const SeenKey& key : keys) {
      if (!key.crcOk) continue;  // a wrong CRC is a badly cloned key: no name for it
      const auto name = nameOf(key);
      out << (name ? key.w1 + " " + *name : "# " + key.w1 + " ") << "\n";
    }
    return;
  }
  if (format == "csv") out << "w1,type,name,first,last,touches,crc_ok\r\n";
  for (const SeenKey& key : keys) {
    const auto name = nameOf(key);
    if (format == "json") {
      nlohmann::ordered_json row;
      row["w1"] = key.w1;
      row["type"] = key.type ? nlohmann::ordered_json(*key.type) : nlohmann::ordered_json(nullptr);
      row["name"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
      row["first"] = Time(key.firstMs);
      row["last"] = Time(key.lastMs);
      row["touches"] = key.touches;
      row["crc_ok"] = key.crcOk;
      out << RecordJson(row) << "\n";
    } else if (format == "csv") {
      out << key.w1 << "," << key.type.value_or("") << "," << CsvField(name.value_or("")) << "," << Time(key.firstMs)
          << "," << Time(key.lastMs) << "," << key.touches << "," << (key.crcOk ? "true" : "false") << "\r\n";
    } else {
      char counts[64];
      std::snprintf(counts, sizeof counts, "%-8s %7lld  ", key.type.value_or("?").c_str(), key.touches);
      out << key.w1 << "  " << counts << Time(key.firstMs) << "  " << Time(key.lastMs) << "  "
          << (key.crcOk ? "crc ok " : "BAD CRC") << (name ? "  " + *name : "") << "\n";
    }
  }
}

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
