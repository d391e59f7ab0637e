// A trim removes in small transactions, each after a chance for a writer to
// go first: what one batch removes, seen from another connection between
// batches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Journal.h"
#include "JournalTrimmer.h"
#include "Sqlite.h"
#include "TestSystem.h"

namespace {

using namespace std::chrono_literals;

long long Rows(const std::string& file) {
  Sqlite::Database db;
  std::string error;
  EXPECT_TRUE(db.open(file, SQLITE_OPEN_READONLY, &error)) << error;
  Sqlite::Statement count(db, "SELECT count(*) FROM events");
  return count.ready() && count.step() == SQLITE_ROW ? count.integer(0) : -1;
}

TEST(JournalTrim, RemovesAtMost250EventsATransaction) {
  const std::string folder = TestSystem::MakeFolder();
  const std::string file = folder + "/journal.db";
  std::string error;
  ASSERT_TRUE(Journal::open(file, true, &error)) << error;
  // 1,000 delivered events kept 200 days before now.
  const std::int64_t now = 1797312031123;
  const std::int64_t old = now - 200LL * 86400000;
  {
    Sqlite::Database db;
    ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE, &error)) << error;
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO events (id, kept_ms, time_ms, event, port, w1, type, crc_ok, record, pending) "
        "SELECT 'bulk-' || i, " + std::to_string(old) + ", " + std::to_string(old) +
        ", 'touch', 'COM1', '01-0000016b8e22', 'DS1990', 1, '{}', 0 FROM n";
    ASSERT_TRUE(db.exec(sql.c_str(), &error)) << error;
  }
  std::vector<long long> seen;  // the rows before each batch
  const TrimRound round = JournalTrimmer::Trim(
      file, 90 * 24h, 1LL << 30, [] { return false; }, [&] { seen.push_back(Rows(file)); },
      ClockReading{"boot", 61000, now});
  EXPECT_EQ(round.failure, "");
  EXPECT_EQ(round.aged, 1000);
  EXPECT_EQ(Rows(file), 0);
  seen.push_back(0);
  ASSERT_GE(seen.size(), 5u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1] - seen[i], 250) << "batch " << i;
  std::filesystem::remove_all(folder);
}

}  // namespace
