#pragma once

#include <string>

#include "Sqlite.h"

// Makes the journal's tables where they are missing and brings a journal of
// an earlier schema up to date; false with *error set.
bool MakeSchema(Sqlite::Database& db, std::string* error);

// Whether the events table has this column: a journal of an earlier
// version, read as it is, may not.
bool HasColumn(Sqlite::Database& db, const char* column);
