// The door's verdicts in the journal: their columns, a journal of the
// versions before brought up to date at its open (its events kept, the
// keys seen read before and after), and the verdicts in the keys seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Journal.h"
#include "SeenKeys.h"
#include "Sqlite.h"
#include "TestSystem.h"

namespace {

namespace fs = std::filesystem;

// A journal as the versions before the door made it: their schema, word
// for word, and one touch kept.
constexpr char kOldJournal[] = R"sql(
CREATE TABLE events (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, kept_ms INTEGER NOT NULL, time_ms INTEGER NOT NULL,
  event TEXT NOT NULL, port TEXT NOT NULL, w1 TEXT NOT NULL, type TEXT, crc_ok INTEGER NOT NULL,
  record TEXT NOT NULL, pending INTEGER NOT NULL);
CREATE INDEX events_pending ON events (seq) WHERE pending = 1;
CREATE INDEX events_seen ON events (w1, crc_ok, time_ms, type) WHERE event = 'touch';
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
PRAGMA journal_mode = WAL;
INSERT INTO events (id, kept_ms, time_ms, event, port, w1, type, crc_ok, record, pending)
  VALUES ('old-1', 1797312031123, 1797312031123, 'touch', 'COM1', '01-0000016b8e22', 'DS1990', 1, '{}', 1);
)sql";

// Builds an event n seconds after 2026-12-15T05:20:31.123 UTC, so n = 2 is 05:20:33.123 in the
// expected output. The ID must be one KeyFromW1Name accepts, since its result is dereferenced
// unchecked. An empty access stands for a touch on which no verdict was given.
KeyEvent Key(const char* w1, int n, std::optional<AccessVerdict> access) {
  KeyEvent event = *KeyFromW1Name(w1);
  event.time = KeyEvent::Clock::time_point{std::chrono::milliseconds(1797312031123 + n * 1000LL)};
  event.port = "COM1";
  event.id = "run-" + std::to_string(n);
  event.access = access;
  return event;
}

// Reads from time 0, so no touch is left out, and passes no key book, so no key has a name. A
// failed read is recorded as a test failure and gives an empty string.
std::string Seen(const std::string& file, const std::string& format) {
  std::string error;
  const auto keys = ReadSeenKeys(file, 0, &error);
  EXPECT_TRUE(keys) << error;
  std::ostringstream out;
  if (keys) WriteSeenKeys(out, *keys, format, nullptr);
  return out.str();
}

// Gives the first column of each row as text, with SQL NULL as the word null. The connection is
// read-only, so looking at the file cannot change what a later check finds.
std::vector<std::string> Rows(const std::string& file, const char* sql) {
  Sqlite::Database db;
  std::string error;
  EXPECT_TRUE(db.open(file, SQLITE_OPEN_READONLY, &error)) << error;
  Sqlite::Statement query(db, sql);
  std::vector<std::string> rows;
  while (query.ready() && query.step() == SQLITE_ROW) rows.push_back(query.isNull(0) ? "null" : query.text(0));
  return rows;
}

class JournalDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected times end in +00:00, which holds only when the local zone is UTC.
    TestSystem::UseZone("UTC0");
    folder = TestSystem::MakeFolder();
    file = folder + "/journal.db";
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string folder;
  std::string file;
};

TEST_F(JournalDoor, AnOldJournalOpensWithItsEventsAndGainsTheColumns) {
  {
    Sqlite::Database db;
    std::string error;
    ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(db.exec(kOldJournal, &error)) << error;
  }
  const std::string before = Seen(file, "text");  // read as it is, not changed
  EXPECT_EQ(before,
            "01-0000016b8e22  DS1990         1  2026-12-15T05:20:31.123+00:00  2026-12-15T05:20:31.123+00:00  crc ok \n");
  // The old schema never sets user_version, so it has SQLite's default of 0; still 0 here shows
  // that reading the keys did not upgrade the file.
  EXPECT_EQ(Rows(file, "PRAGMA user_version"), std::vector<std::string>{"0"});
  for (int open = 0; open < 2; ++open) {  // brought up to date once; the next open finds it so
    std::string error;
    auto journal = Journal::open(file, true, &error);
    ASSERT_TRUE(journal) << error;
    KeyEvent denied = Key("01-0000016b8e22", 1 + open, AccessVerdict{Access::Denied, AccessReason::Hours});
    journal->keep(denied);
    EXPECT_GT(denied.keptAs, 0);
    // The old row was inserted with pending = 1, so the count is 1 + 1 after the first pass and 1
    // + 2 after the second.
    EXPECT_EQ(journal->waiting(), 2 + open);  // what waited for the broker still does
  }
  EXPECT_EQ(Rows(file, "PRAGMA user_version"), std::vector<std::string>{"1"});
  // In SQL, joining text with NULL gives NULL, so without coalesce one missing column would hide
  // the other. The row from before the upgrade must have neither verdict nor reason.
  EXPECT_EQ(Rows(file, "SELECT coalesce(access, 'null') || ' ' || coalesce(reason, 'null') FROM events ORDER BY seq"),
            (std::vector<std::string>{"null null", "denied hours", "denied hours"}));
  // The old touch counts among the 3 touches but as neither granted nor denied, hence 0 and 2. It
  // still sets the first time, 31.123; the second pass, with n = 2, sets the last, 33.123.
  EXPECT_EQ(Seen(file, "text"),
            "01-0000016b8e22  DS1990         3  2026-12-15T05:20:31.123+00:00  2026-12-15T05:20:33.123+00:00  crc ok "
            "  granted 0 denied 2 (last denied: hours)\n");
}

// One key is granted, denied and granted again, and another has no verdict, so each output format
// must show both kinds side by side.
TEST_F(JournalDoor, VerdictsAreKeptAndSeenOnlyWhereThereAreSome) {
  {
    std::string error;
    auto journal = Journal::open(file, false, &error);
    ASSERT_TRUE(journal) << error;
    const AccessVerdict granted{Access::Granted, AccessReason::None};
    const AccessVerdict lockedOut{Access::Denied, AccessReason::LockedOut};
    KeyEvent events[] = {Key("01-0000016b8e22", 1, granted), Key("01-0000016b8e22", 2, lockedOut),
                         Key("01-0000016b8e22", 3, granted), Key("0c-000000a1b2c3", 4, std::nullopt)};
    for (KeyEvent& event : events) journal->keep(event);
  }
  // AccessReason::None is stored as NULL, not as a word.
  EXPECT_EQ(Rows(file, "SELECT coalesce(access, 'null') || ' ' || coalesce(reason, 'null') FROM events ORDER BY seq"),
            (std::vector<std::string>{"granted null", "denied locked_out", "granted null", "null null"}));
  // Row 2 is the denied touch; its reason must be in the JSON record as well as in the column.
  EXPECT_EQ(Rows(file, "SELECT json_extract(record, '$.reason') FROM events WHERE seq = 2"),
            std::vector<std::string>{"locked_out"});
  // The last verdict is the granted one at n = 3, so last_reason is null although n = 2 was locked
  // out. The key without verdicts has no verdict fields at all.
  EXPECT_EQ(Seen(file, "json"),
            R"({"w1":"01-0000016b8e22","type":"DS1990","name":null,"first":"2026-12-15T05:20:32.123+00:00","last":"2026-12-15T05:20:34.123+00:00","touches":3,"crc_ok":true,"granted":2,"denied":1,"last_access":"granted","last_reason":null})"
            "\n"
            R"({"w1":"0c-000000a1b2c3","type":"DS1996","name":null,"first":"2026-12-15T05:20:35.123+00:00","last":"2026-12-15T05:20:35.123+00:00","touches":1,"crc_ok":true})"
            "\n");
  // CSV rows share one header, so here the key without verdicts gets 0,0 and two empty fields
  // instead of leaving them out.
  EXPECT_EQ(Seen(file, "csv"),
            "w1,type,name,first,last,touches,crc_ok,granted,denied,last_access,last_reason\r\n"
            "01-0000016b8e22,DS1990,,2026-12-15T05:20:32.123+00:00,2026-12-15T05:20:34.123+00:00,3,true,2,1,granted,\r\n"
            "0c-000000a1b2c3,DS1996,,2026-12-15T05:20:35.123+00:00,2026-12-15T05:20:35.123+00:00,1,true,0,0,,\r\n");
  // Verdicts do not show in a key book, and with no names given both IDs come out as comments.
  EXPECT_EQ(Seen(file, "book"),
            "# Keys seen. Name a key after its ID; one in a comment has no name yet.\n"
            "# 01-0000016b8e22 \n"
            "# 0c-000000a1b2c3 \n");
}

}  // namespace
