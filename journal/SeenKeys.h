#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KeyBook.h"
#include "Since.h"

// The keys a journal has seen: one row for each key and CRC verdict (a key
// with a sound CRC and a badly cloned one of the same ID are two rows),
// with its type, when it was first and last touched, and how often.
struct SeenKey {
  std::string w1;
  std::optional<std::string> type;
  bool crcOk = false;
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
  long long touches = 0;
  // The door's verdicts on these touches: how many were granted and denied,
  // and the last one ("granted", or "denied" with its reason). None where
  // no door judged them (a journal of the versions before, or no --door).
  long long granted = 0;
  long long denied = 0;
  std::optional<std::string> lastAccess = std::nullopt;
  std::optional<std::string> lastReason = std::nullopt;
  bool judged() const { return granted + denied > 0; }
};

// The touches since `sinceMs` (ms since 1970 UTC), by key; read beside a
// program that writes the journal. Nothing, with *error set, when the
// journal cannot be read.
std::optional<std::vector<SeenKey>> ReadSeenKeys(const std::string& file, std::int64_t sinceMs, std::string* error);

// "text", "json", "csv" or "book" (a key book to start one from: the keys
// with a sound CRC, named where `book` names them, the others left in
// comments with an empty name). `book` may be null. The door's verdicts
// show only where there are some: text and JSON on the keys judged, CSV
// as columns of their own when any key was.
void WriteSeenKeys(std::ostream& out, const std::vector<SeenKey>& keys, const std::string& format,
                   const KeyBook* book);
