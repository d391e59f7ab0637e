#include "SeenKeys.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "EventRecord.h"
#include "Journal.h"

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

std::optional<std::vector<SeenKey>> ReadSeenKeys(const std::string& file, std::int64_t sinceMs, std::string* error) {
  Sqlite::Database db;
  if (!OpenJournalToRead(file, &db, error)) return std::nullopt;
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

std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs) {
  long long amount = 0;
  char unit = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lld%c%n", &amount, &unit, &used) == 2 && used == static_cast<int>(text.size()) &&
      amount >= 0) {
    const long long unitMs = unit == 'd' ? 86400000LL : unit == 'h' ? 3600000LL : unit == 'm' ? 60000LL : 0;
    if (unitMs != 0 && amount < 100000 * 365LL) return nowMs - amount * unitMs;
  }
  std::tm fields{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &fields.tm_year, &fields.tm_mon, &fields.tm_mday, &consumed) != 3) {
    return std::nullopt;
  }
  if (consumed < static_cast<int>(text.size())) {
    int rest = 0;
    const char* time = text.c_str() + consumed;
    if ((*time != 'T' && *time != ' ') ||
        std::sscanf(time + 1, "%2d:%2d%n", &fields.tm_hour, &fields.tm_min, &rest) != 2) {
      return std::nullopt;
    }
    time += 1 + rest;
    if (*time == ':' && std::sscanf(time + 1, "%2d%n", &fields.tm_sec, &rest) == 1) time += 1 + rest;
    if (*time != '\0') return std::nullopt;
  }
  if (fields.tm_mon < 1 || fields.tm_mon > 12 || fields.tm_mday < 1 || fields.tm_mday > 31 || fields.tm_hour > 23 ||
      fields.tm_min > 59 || fields.tm_sec > 60) {
    return std::nullopt;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;  // the zone's own rule for that day
  const std::time_t seconds = std::mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds) * 1000;
}
