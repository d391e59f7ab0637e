#pragma once

#include <optional>
#include <string>

#include "Sqlite.h"

// How a journal was opened to read.
enum class ReadPath {
  Shared,     // SQLite's read-only open, beside a writer or not
  Immutable,  // a file no one writes, read as it stands
};

// Opens an existing journal to read, with or without a program that writes
// it, for a user who may read the file and its folder but not write them.
// SQLite's read-only open needs the write-ahead log's index (-shm) to be
// there and readable, or a folder it can make it in; where neither holds,
// a journal that no writer holds and that has no log waiting is read as an
// immutable file. Nothing, with *error set, when it cannot be read.
std::optional<ReadPath> OpenJournalToRead(const std::string& file, Sqlite::Database* db, std::string* error);

// After a read through ReadPath::Immutable: whether a writer started on the
// file meanwhile, so that what was read may be torn and is read again.
bool WriterCame(const std::string& file);
