#pragma once

#include <sqlite3.h>

#include <string>

#include "SaidOnce.h"

// The real reason of an SQLite failure: its message, its extended code and
// the system's errno where the file layer had one ("database or disk is
// full (SQLite 13, errno 28: No space left on device)").
std::string SqliteReason(sqlite3* db);

// A failure that means the file itself is damaged (SQLITE_CORRUPT, a page
// that is no database page): no retry mends it.
bool IsDamage(int extendedCode);

// Whether a failure at start passes by itself: a full disk (SQLITE_FULL,
// or the system's ENOSPC under another code, as a write-ahead log's index
// that cannot grow gives), or a lock another connection holds.
enum class JournalFault { Lasting, Passing };
JournalFault FaultOf(sqlite3* db);
bool IsFull(sqlite3* db);

// One kind of failure of one journal operation, said once (SaidOnce): again
// only when its cause (code and errno) changes, and once when it clears. A
// full disk hit a thousand times a second is one line, not a thousand.
class TroubleReport {
 public:
  // `what` starts each line: "the journal FILE cannot keep events".
  explicit TroubleReport(std::string what) : what_(std::move(what)) {}

  // The last call on `db` failed: "<what>: <reason>; <then>", if new.
  void failed(sqlite3* db, const std::string& then);
  // The same with a reason of the caller's, its cause in `cause` (the
  // reason itself, where it has no code of its own).
  void failed(const std::string& reason, const std::string& cause, const std::string& then);
  // It works again: `text` is said if a failure was.
  void cleared(const std::string& text);
  bool failing() const;

 private:
  std::string what_;
  SaidOnce said_;
};
