#pragma once

#include <cstdint>
#include <string>

// The journal's own write-ahead log. A reader killed leaves FILE-wal beside
// FILE, and SQLite applies whatever FILE-wal it finds at the next open: a
// backup of FILE restored beside another journal's log would silently take
// that journal's events. Each journal carries an identity in its database
// header (SQLite's application id, offset 68), and every transaction it
// writes carries it too: either as that header (page 1, written whenever
// the file grows or shrinks), or as the journal's mark, a row of its meta
// table beside a count that every write of a row bumps (triggers), so that
// the meta page, which holds the identity as text, is in every one. So a log is told apart before SQLite opens it, however
// little its transactions wrote: each committed one must name this journal.

// The header's user version once every transaction carries the mark.
constexpr std::uint32_t kJournalMarks = 0x4b4a4d31;  // "KJM1"

// Why FILE-wal is not FILE's ("FILE-wal is another journal's write-ahead
// log (...)"), or empty when it is, when there is none, or when it cannot be
// told (no identity yet, no committed transaction, a log SQLite itself would
// not apply). Before the marks (a journal of an earlier version) only a
// header image in the log tells.
std::string ForeignLog(const std::string& file);

// The text of IDENTITY's mark: "kestrova-journal-" and 8 hex digits.
std::string JournalMark(std::int32_t identity);

// A new identity for a journal: never 0.
std::int32_t NewJournalIdentity();

// Gives the journal open on DB its identity where it has none, and its mark
// (its rows and the triggers that bump them), checkpointed at once
// into the main file; false with *why (SQLite's words) when that cannot be
// written.
namespace Sqlite {
class Database;
}
bool NameJournal(Sqlite::Database& db, std::string* why);
