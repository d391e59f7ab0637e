/*
 * Boils a journal's touch events down to one row for each key and CRC verdict, and writes those
 * rows in one of four formats. Reading opens the journal, chooses one of two queries by whether
 * the access column exists, and fills the rows in the query's order; a file read as immutable is
 * read a second time if a writer turned up. Writing needs no database: it takes the finished rows,
 * keeps their order, and looks names up in the book by w1 as it goes.
 */
#include "SeenKeys.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "EventRecord.h"
#include "JournalSchema.h"
#include "JournalToRead.h"

namespace {

std::string Time(std::int64_t ms) {
  return IsoLocalTime(KeyEvent::Clock::time_point{std::chrono::milliseconds(ms)});
}

std::string CsvField(const std::string& text) {
  // A field without a comma, quote or line break goes out bare. Otherwise it is wrapped and its
  // quotes doubled: Lab "A" becomes "Lab ""A""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

constexpr char kDoorColumns[] = ",granted,denied,last_access,last_reason";

nlohmann::ordered_json OrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// "  granted 12 denied 2 (last denied: hours)", for a key a door judged.
std::string DoorText(const SeenKey& key) {
  if (!key.judged()) return {};
  std::string text = "  granted " + std::to_string(key.granted) + " denied " + std::to_string(key.denied);
  if (key.lastAccess) text += " (last " + *key.lastAccess + (key.lastReason ? ": " + *key.lastReason : "") + ")";
  return text;
}

}  // namespace

namespace {

// INDEXED BY makes the prepare fail instead of falling back to a scan of the whole table. The
// index is partial, so the query must repeat its condition event = 'touch' to be allowed to use
// it. Descending crc_ok puts the sound row of an ID before the bad one.
constexpr char kSeen[] =
    "SELECT w1, crc_ok, max(type), min(time_ms), max(time_ms), count(*) FROM events "
    "INDEXED BY events_seen WHERE event = 'touch' AND time_ms >= ? "
    "GROUP BY w1, crc_ok ORDER BY w1, crc_ok DESC";
// The last verdict of each key from the same index, read backwards.
constexpr char kSeenWithDoor[] =
    "SELECT w1, crc_ok, max(type), min(time_ms), max(time_ms), count(*), "
    "sum(access = 'granted'), sum(access = 'denied'), "
    "(SELECT l.access || ' ' || coalesce(l.reason, '') FROM events AS l INDEXED BY events_seen "
    " WHERE l.event = 'touch' AND l.w1 = e.w1 AND l.crc_ok = e.crc_ok AND l.time_ms >= ?2 "
    " AND l.access IS NOT NULL ORDER BY l.time_ms DESC, l.seq DESC LIMIT 1) "
    "FROM events AS e INDEXED BY events_seen WHERE event = 'touch' AND time_ms >= ?1 "
    "GROUP BY w1, crc_ok ORDER BY w1, crc_ok DESC";

std::optional<std::vector<SeenKey>> ReadSeenKeysOnce(const std::string& file, std::int64_t sinceMs,
                                                     std::optional<ReadPath>* path, std::string* error) {
  Sqlite::Database db;
  *path = OpenJournalToRead(file, &db, error);
  if (!*path) return std::nullopt;
  // Read from the index alone: w1, CRC verdict, time and type are all in
  // it, and the door's verdict in a journal that has it (one of the
  // versions before has not, and is read as it is).
  const bool door = HasColumn(db, "access");
  Sqlite::Statement seen(db, door ? kSeenWithDoor : kSeen);
  if (!seen.ready()) {
    *error = "the journal " + file + ": " + db.error();
    return std::nullopt;
  }
  seen.bind(1, sinceMs);
  // Only the door's query has a second parameter, the same time limit again for the subquery that
  // finds the last verdict.
  if (door) seen.bind(2, sinceMs);
  std::vector<SeenKey> keys;
  int rc = SQLITE_ROW;
  while ((rc = seen.step()) == SQLITE_ROW) {
    SeenKey key;
    key.w1 = seen.text(0);
    key.crcOk = seen.integer(1) != 0;
    // SQL's max() passes over nulls, so this is null only when no touch in the group had a type.
    if (!seen.isNull(2)) key.type = seen.text(2);
    key.firstMs = seen.integer(3);
    key.lastMs = seen.integer(4);
    key.touches = seen.integer(5);
    if (door) {
      key.granted = seen.integer(6);
      key.denied = seen.integer(7);
      if (!seen.isNull(8)) {  // "granted " or "denied REASON"
        const std::string last = seen.text(8);
        // Split at the first space only, so a reason with spaces stays whole. "denied hours"
        // splits at 6 into "denied" and "hours"; "granted " has its space at 7 and nothing after
        // it, so no reason is set.
        const std::size_t space = last.find(' ');
        key.lastAccess = last.substr(0, space);
        if (space != std::string::npos && space + 1 < last.size()) key.lastReason = last.substr(space + 1);
      }
    }
    keys.push_back(std::move(key));
  }
  // The loop also ends on an error. Only SQLITE_DONE means that every row came, so a list cut
  // short is thrown away rather than returned as complete.
  if (rc != SQLITE_DONE) {
    *error = "the journal " + file + ": " + db.error();
    return std::nullopt;
  }
  return keys;
}

}  // namespace

// The path comes back beside the keys because an immutable open takes no locks and does not look
// for changes, so a writer can only be noticed afterwards. A first read that failed is not
// repeated.
std::optional<std::vector<SeenKey>> ReadSeenKeys(const std::string& file, std::int64_t sinceMs, std::string* error) {
  std::optional<ReadPath> path;
  auto keys = ReadSeenKeysOnce(file, sinceMs, &path, error);
  // A file read as it stands while a writer began on it is read again, now
  // beside that writer.
  if (keys && path == ReadPath::Immutable && WriterCame(file)) keys = ReadSeenKeysOnce(file, sinceMs, &path, error);
  return keys;
}

// A format other than book, csv or json is written as text.
void WriteSeenKeys(std::ostream& out, const std::vector<SeenKey>& keys, const std::string& format,
                   const KeyBook* book) {
  const auto nameOf = [book](const SeenKey& key) { return book ? book->nameFor(key.w1) : std::nullopt; };
  if (format == "book") {
    out << "# Keys seen. Name a key after its ID; one in a comment has no name yet.\n";
    for (const SeenKey& key : keys) {
      if (!key.crcOk) continue;  // a wrong CRC is a badly cloned key: no name for it
      const auto name = nameOf(key);
      // A key without a name becomes a comment that ends in a space, ready for the name to be
      // typed after it.
      out << (name ? key.w1 + " " + *name : "# " + key.w1 + " ") << "\n";
    }
    return;
  }
  // Settled over all keys before the header is written, so that every CSV row has as many fields
  // as the header: 7, or 11 as soon as one key was judged. JSON decides for each row instead.
  bool judged = false;
  for (const SeenKey& key : keys) judged = judged || key.judged();
  if (format == "csv") out << "w1,type,name,first,last,touches,crc_ok" << (judged ? kDoorColumns : "") << "\r\n";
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
      if (key.judged()) {
        row["granted"] = key.granted;
        row["denied"] = key.denied;
        row["last_access"] = OrNull(key.lastAccess);
        row["last_reason"] = OrNull(key.lastReason);
      }
      out << RecordJson(row) << "\n";
    } else if (format == "csv") {
      out << key.w1 << "," << key.type.value_or("") << "," << CsvField(name.value_or("")) << "," << Time(key.firstMs)
          << "," << Time(key.lastMs) << "," << key.touches << "," << (key.crcOk ? "true" : "false");
      if (judged) {
        out << "," << key.granted << "," << key.denied << "," << key.lastAccess.value_or("") << ","
            << key.lastReason.value_or("");
      }
      out << "\r\n";
    } else {
      char counts[64];
      // Pads the type to 8 and the count to 7 so that the columns line up; snprintf cuts an
      // overlong type at the buffer's end.
      std::snprintf(counts, sizeof counts, "%-8s %7lld  ", key.type.value_or("?").c_str(), key.touches);
      out << key.w1 << "  " << counts << Time(key.firstMs) << "  " << Time(key.lastMs) << "  "
          << (key.crcOk ? "crc ok " : "BAD CRC") << DoorText(key) << (name ? "  " + *name : "") << "\n";
    }
  }
}
