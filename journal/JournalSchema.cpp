#include "JournalSchema.h"

#include <string>

namespace {

// The events and what is known of the journal itself. `seq` is the order
// events were kept in, never reused (AUTOINCREMENT), so "after" is a plain
// comparison; the columns beside the record serve the keys seen. `access`
// and `reason` are the door's verdict (null where none judged the event).
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS events (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL,
  kept_ms INTEGER NOT NULL,
  time_ms INTEGER NOT NULL,
  event TEXT NOT NULL,
  port TEXT NOT NULL,
  w1 TEXT NOT NULL,
  type TEXT,
  crc_ok INTEGER NOT NULL,
  record TEXT NOT NULL,
  pending INTEGER NOT NULL,
  access TEXT,
  reason TEXT
);
CREATE INDEX IF NOT EXISTS events_pending ON events (seq) WHERE pending = 1;
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
)sql";

// The schema's version, in SQLite's user_version: 0 is a journal of the
// versions before the door (no access or reason), 1 has them. A journal is
// brought up to date at its open, in one transaction: the columns added
// (the rows kept before have none), and the index of the keys seen made
// again with them, its first columns as before so that an older version
// still reads it.
constexpr int kSchemaVersion = 1;
constexpr char kToVersion1[] = R"sql(
DROP INDEX IF EXISTS events_seen;
CREATE INDEX events_seen ON events (w1, crc_ok, time_ms, type, access, reason) WHERE event = 'touch';
)sql";

bool Migrate(Sqlite::Database& db, std::string* error) {
  int version = 0;
  {
    Sqlite::Statement read(db, "PRAGMA user_version");
    if (read.ready() && read.step() == SQLITE_ROW) version = static_cast<int>(read.integer(0));
  }
  if (version >= kSchemaVersion) return true;
  if (!db.exec("BEGIN IMMEDIATE", error)) return false;
  const bool done = (HasColumn(db, "access") || db.exec("ALTER TABLE events ADD COLUMN access TEXT", error)) &&
                    (HasColumn(db, "reason") || db.exec("ALTER TABLE events ADD COLUMN reason TEXT", error)) &&
                    db.exec(kToVersion1, error) &&
                    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), error) &&
                    db.exec("COMMIT", error);
  if (!done) {
    std::string ignored;
    db.exec("ROLLBACK", &ignored);
  }
  return done;
}

}  // namespace

bool HasColumn(Sqlite::Database& db, const char* column) {
  Sqlite::Statement find(db, "SELECT 1 FROM pragma_table_info('events') WHERE name = ?");
  find.bind(1, std::string(column));
  return find.ready() && find.step() == SQLITE_ROW;
}

bool MakeSchema(Sqlite::Database& db, std::string* error) {
  return db.exec(kSchema, error) && Migrate(db, error);
}
