#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

// A thin hold on SQLite's C interface: a connection and its statements
// closed when they go, and errors as text.
namespace Sqlite {

class Database {
 public:
  Database() = default;
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens FILE with SQLite's flags; false with *error set.
  bool open(const std::string& file, int flags, std::string* error);
  // Closes it, to open again.
  void close() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // Runs statements that return no rows; false with *error set.
  bool exec(const char* sql, std::string* error);
  std::string error() const { return sqlite3_errmsg(db_); }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, const char* sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ready() const { return stmt_ != nullptr; }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value);
  Statement& bindNull(int index);
  // The text, or null when there is none.
  Statement& bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, *value) : bindNull(index);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  // Ready to run again, bindings cleared.
  void reset();

  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const;
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace Sqlite
