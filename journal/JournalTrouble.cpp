/*
 * Turns the last failure on an SQLite connection into a readable reason, a verdict on whether it
 * is damage or may pass, and a line said once. The free functions taking a connection read its
 * current error state, so they belong right after the failed call, before another one replaces it.
 */
#include "JournalTrouble.h"

#include <cerrno>
#include <cstring>


std::string SqliteReason(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  const int error = sqlite3_system_errno(db);
  std::string reason = std::string(sqlite3_errmsg(db)) + " (SQLite " + std::to_string(code);
  if (error != 0) reason += ", errno " + std::to_string(error) + ": " + std::strerror(error);
  return reason + ")";
}

bool IsDamage(int extendedCode) {
  // The low byte of an extended code is its primary code: 779 (SQLITE_CORRUPT_INDEX) gives 11,
  // SQLITE_CORRUPT.
  const int primary = extendedCode & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool IsFull(sqlite3* db) {
  return (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC;
}

JournalFault FaultOf(sqlite3* db) {
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  return IsFull(db) || primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? JournalFault::Passing
                                                                           : JournalFault::Lasting;
}

void TroubleReport::failed(sqlite3* db, const std::string& then) {
  // The cause, read before anything else runs on the connection.
  const long long cause = (static_cast<long long>(sqlite3_system_errno(db)) << 32) | sqlite3_extended_errcode(db);
  // Errno sits above the code, so code 13 with errno 28 gives 120259084301, and the same code with
  // another errno counts as new.
  failed(SqliteReason(db), std::to_string(cause), then);
}

void TroubleReport::failed(const std::string& reason, const std::string& cause, const std::string& then) {
  said_.say(cause, what_ + ": " + reason + (then.empty() ? "" : "; " + then));
}

void TroubleReport::cleared(const std::string& text) {
  said_.clear(text);
}

bool TroubleReport::failing() const {
  return said_.standing();
}
