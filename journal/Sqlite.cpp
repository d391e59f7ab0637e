/*
 * Thin calls on the one handle each object owns: a Statement is prepared once, then goes round
 * bind, step, column reads and reset, with bind returning the statement so that calls chain.
 */
#include "Sqlite.h"

namespace Sqlite {

bool Database::open(const std::string& file, int flags, std::string* error) {
  close();
  // SQLite can leave a handle even when opening fails; the message is read from it, and it stays
  // in db_ until the next close.
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    return true;
  }
  *error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
  return false;
}

bool Database::exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

Statement::Statement(const Database& db, const char* sql) {
  // A failed prepare leaves stmt_ null, which ready() reports.
  sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so value need not outlive this call.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone would keep the old bindings.
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes),
                                        static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                          : std::string();
}

}  // namespace Sqlite
