#include "JournalToRead.h"

#include "FileLock.h"
#include "FileStamp.h"
#include "JournalTrouble.h"
#include "NamedFile.h"

namespace {

// FILE as an SQLite URI: the characters a URI gives a meaning escaped.
std::string Uri(const std::string& file, const char* parameters) {
  std::string uri = "file:";
  for (const char c : file) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[(c >> 4) & 0xf];
      uri += kHex[c & 0xf];
    } else {
      uri += c;
    }
  }
  return uri + "?" + parameters;
}

// A write-ahead log with something in it: its events are not yet in the file.
bool LogWaits(const std::string& file) {
  return StampOf(file + "-wal").size > 0;
}

// Opens and reads a first row, which is where a missing or unwritable -shm
// shows.
bool Open(const std::string& uri, Sqlite::Database* db, std::string* error) {
  if (!db->open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, error)) return false;
  if (db->exec("PRAGMA busy_timeout = 2000; SELECT seq FROM events LIMIT 1;", error)) return true;
  *error = SqliteReason(db->get());
  return false;
}

}  // namespace

std::optional<ReadPath> OpenJournalToRead(const std::string& file, Sqlite::Database* db, std::string* error) {
  std::string why;
  if (const NamedFile::Kind kind = NamedFile::KindOf(file, &why); kind != NamedFile::Kind::Regular) {
    *error = "the journal " + file + ": " + (kind == NamedFile::Kind::Missing ? why : NamedFile::NotRegular(kind));
    return std::nullopt;
  }
  if (Open(Uri(file, "mode=ro"), db, &why)) return ReadPath::Shared;
  const int code = sqlite3_extended_errcode(db->get()) & 0xff;
  if ((code == SQLITE_READONLY || code == SQLITE_CANTOPEN) && !LogWaits(file) && FileLock::Free(file)) {
    db->close();
    std::string unused;
    if (Open(Uri(file, "immutable=1"), db, &unused)) return ReadPath::Immutable;
  }
  *error = "the journal " + file + ": " + why;
  return std::nullopt;
}

bool WriterCame(const std::string& file) {
  return LogWaits(file) || !FileLock::Free(file);
}
