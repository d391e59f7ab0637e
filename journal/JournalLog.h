#pragma once

#include <cstdint>
#include <string>

// The journal's own write-ahead log. A reader killed leaves FILE-wal beside
// FILE, and SQLite applies whatever FILE-wal it finds at the next open: a
// backup of FILE restored beside another journal's log would silently take
// that journal's events. Each journal carries an identity in its database
// header (SQLite's application id, offset 68), so a log can be told apart
// before SQLite opens it: the identity in the last committed image of the
// header in the log must be the main file's.

// Why FILE-wal is not FILE's ("FILE-wal is another journal's write-ahead
// log (...)"), or empty when it is, when there is none, or when it cannot be
// told (no identity yet, no header image in the log, a log SQLite itself
// would not apply).
std::string ForeignLog(const std::string& file);

// A new identity for a journal: never 0.
std::int32_t NewJournalIdentity();
