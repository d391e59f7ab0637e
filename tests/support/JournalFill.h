#pragma once

// Journals filled in one statement for the upkeep's tests: many events at
// once, as a reader that ran for months leaves them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Sqlite.h"

// `count` events kept at `keptMs`, waiting for the broker or not; `record`
// is each one's record as an SQL expression of its number i.
inline void FillJournal(const std::string& file, int count, std::int64_t keptMs, bool pending,
                        const std::string& record = "'{}'") {
  Sqlite::Database db;
  std::string error;
  ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE, &error)) << error;
  const std::string sql =
      "PRAGMA busy_timeout = 5000; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(count) +
      ") INSERT INTO events (id, kept_ms, time_ms, event, port, w1, type, crc_ok, record, pending) "
      "SELECT 'bulk-' || i, " + std::to_string(keptMs) + ", " + std::to_string(keptMs) +
      ", 'touch', 'COM1', '01-0000016b8e22', 'DS1990', 1, " + record + ", " + (pending ? "1" : "0") + " FROM n";
  ASSERT_TRUE(db.exec(sql.c_str(), &error)) << error;
}
