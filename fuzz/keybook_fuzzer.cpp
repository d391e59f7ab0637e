// Reads any bytes as a key book. A book either reads, and then names only
// the keys it holds, by any case; or it says where it is wrong, in a
// message that echoes only a short excerpt of the file. The same bytes are
// read again as the rules of one key (each line indented under a key line),
// so that rule lines are reached from the first run: rules that read are
// within their bounds, and judging them at any moment gives one of their
// own verdicts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

#include "KeyBook.h"

namespace {

void CheckError(const std::string& error) {
  if (error.rfind("keys.txt:", 0) != 0) std::abort();
  // File name, line number, what is wrong, an excerpt of at most 20.
  if (error.size() > 120) std::abort();
  for (const char c : error) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
}

bool Date(int yyyymmdd) {
  const int month = yyyymmdd / 100 % 100;
  const int day = yyyymmdd % 100;
  return yyyymmdd >= 19700101 && yyyymmdd <= 99991231 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void CheckRules(const KeyBook& book, const std::uint8_t* data, std::size_t size) {
  if (book.ruled() > book.size()) std::abort();
  // A moment from the input's first bytes: any day of the week, any minute.
  std::tm at{};
  at.tm_year = 100 + (size > 0 ? data[0] % 60 : 0);
  at.tm_mon = size > 1 ? data[1] % 12 : 0;
  at.tm_mday = 1 + (size > 2 ? data[2] % 28 : 0);
  at.tm_wday = size > 3 ? data[3] % 7 : 0;
  at.tm_hour = size > 4 ? data[4] % 24 : 0;
  at.tm_min = size > 5 ? data[5] % 60 : 0;
  for (const auto& entry : book.names()) {
    const AccessRules* rules = book.rulesFor(entry.first);
    if (rules == nullptr) continue;
    for (const AccessRules::Hours& hours : rules->hours) {
      if (hours.days == 0 || hours.days >= 0x80) std::abort();
      if (hours.startMinute < 0 || hours.startMinute >= 24 * 60) std::abort();
      if (hours.endMinute <= hours.startMinute || hours.endMinute > hours.startMinute + 24 * 60) std::abort();
    }
    if ((rules->from && !Date(*rules->from)) || (rules->until && !Date(*rules->until))) std::abort();
    if (rules->from && rules->until && *rules->until < *rules->from) std::abort();
    const AccessReason reason = JudgeRules(*rules, at);
    if (rules->off && reason != AccessReason::Off) std::abort();
    if (reason != AccessReason::None && reason != AccessReason::Off && reason != AccessReason::NotYet &&
        reason != AccessReason::Expired && reason != AccessReason::Hours) {
      std::abort();
    }
    if (!rules->any() && reason != AccessReason::None) std::abort();
  }
  for (const auto& entry : book.names()) {
    if (book.rulesFor(entry.first) != nullptr && !book.nameFor(entry.first)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  KeyBook book;
  std::string error;
  if (!book.read(in, "keys.txt", &error)) {
    CheckError(error);
  } else {
    if (book.size() > text.size()) std::abort();
    if (book.nameFor(text) && text.size() != 15) std::abort();
    CheckRules(book, data, size);
  }

  std::string indented = "01-0000016b8e22 A\n  ";
  for (const char c : text) {
    indented += c;
    if (c == '\n') indented += "  ";
  }
  std::istringstream rulesIn(indented);
  KeyBook ruled;
  if (!ruled.read(rulesIn, "keys.txt", &error)) {
    CheckError(error);
    return 0;
  }
  if (!ruled.nameFor("01-0000016B8E22")) std::abort();
  CheckRules(ruled, data, size);
  return 0;
}
