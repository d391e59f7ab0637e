#include "KeyListChanges.h"

#include "Sqlite.h"

bool RecordKeyListChange(const std::string& journalFile, const std::string& topic,
                         const KeyListFollower::Change& change, std::chrono::system_clock::time_point at,
                         std::string* error) {
  // One transaction that also bumps the journal's mark (JournalLog.h), as
  // every write of the journal does: its write-ahead log must name the
  // journal in each transaction, or the next start takes the log for
  // another journal's.
  Sqlite::Database db;
  if (!db.open(journalFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error) ||
      !db.exec("PRAGMA busy_timeout = 2000; BEGIN IMMEDIATE;"
               "CREATE TABLE IF NOT EXISTS key_lists (at_ms INTEGER NOT NULL, topic TEXT NOT NULL, "
               "from_copy TEXT, to_copy TEXT NOT NULL, keys INTEGER NOT NULL, added INTEGER NOT NULL, "
               "removed INTEGER NOT NULL);"
               "UPDATE meta SET value = value + 1 WHERE key = 'writes';",
               error)) {
    return false;
  }
  Sqlite::Statement insert(db, "INSERT INTO key_lists VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!insert.ready()) {
    *error = db.error();
    return false;
  }
  insert.bind(1, static_cast<std::int64_t>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count()));
  insert.bind(2, topic);
  if (change.from.empty()) {
    insert.bindNull(3);
  } else {
    insert.bind(3, change.from);
  }
  insert.bind(4, change.to);
  insert.bind(5, static_cast<std::int64_t>(change.keys));
  insert.bind(6, static_cast<std::int64_t>(change.added));
  insert.bind(7, static_cast<std::int64_t>(change.removed));
  if (insert.step() != SQLITE_DONE) {
    *error = db.error();
    return false;
  }
  return db.exec("COMMIT", error);
}
