// The key book's rules: the lines that read and those that do not (with
// FILE:LINE), and what they decide at the edges of their hours and dates,
// past midnight and across daylight-saving changes.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include <filesystem>
#include <fstream>

#include "AccessRules.h"
#include "KeyBook.h"
#include "KeyBookFile.h"
#include "LocalTime.h"
#include "TestSystem.h"

namespace {

constexpr const char* kA = "01-0000016b8e22";

bool ReadBook(const std::string& text, KeyBook* book, std::string* error) {
  std::istringstream in(text);
  return book->read(in, "keys.txt", error);
}

TEST(KeyBookRules, BadLinesSayWhereAndWhat) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"  hours Mo 08:00-09:00\n", "keys.txt:1: a rule with no key line above it: hours"},
      {"01-0000016b8e22 A\nhours Mo 08:00-09:00\n", "keys.txt:2: a rule goes on an indented line under its key: hours"},
      {"01-0000016b8e22 A\n  off now\n", "keys.txt:2: off takes nothing after it: now"},
      {"01-0000016b8e22 A\n  hours\n", "keys.txt:2: hours takes DAYS HH:MM-HH:MM[, DAYS HH:MM-HH:MM ...]"},
      {"01-0000016b8e22 A\n  hours 08:00-09:00\n",
       "keys.txt:2: hours takes DAYS HH:MM-HH:MM (Mo-Fr 08:00-18:00): 08:00-09:00"},
      {"01-0000016b8e22 A\n  hours Mon 08:00-09:00\n",
       "keys.txt:2: not days (Mo Tu We Th Fr Sa Su, or a range such as Mo-Fr): Mon"},
      {"01-0000016b8e22 A\n  hours mo 08:00-09:00\n",
       "keys.txt:2: not days (Mo Tu We Th Fr Sa Su, or a range such as Mo-Fr): mo"},
      {"01-0000016b8e22 A\n  hours Mo 8:00-09:00\n",
       "keys.txt:2: not a time range (HH:MM-HH:MM, 00:00 to 24:00): 8:00-09:00"},
      {"01-0000016b8e22 A\n  hours Mo 08:00-24:01\n",
       "keys.txt:2: not a time range (HH:MM-HH:MM, 00:00 to 24:00): 08:00-24:01"},
      {"01-0000016b8e22 A\n  hours Mo 24:00-02:00\n",
       "keys.txt:2: not a time range (HH:MM-HH:MM, 00:00 to 24:00): 24:00-02:00"},
      {"01-0000016b8e22 A\n  hours Mo 08:60-09:00\n",
       "keys.txt:2: not a time range (HH:MM-HH:MM, 00:00 to 24:00): 08:60-09:00"},
      {"01-0000016b8e22 A\n  hours Mo 08:00-08:00\n", "keys.txt:2: the time range is empty: 08:00-08:00"},
      {"01-0000016b8e22 A\n  hours Mo 08:00-09:00,\n", "keys.txt:2: nothing after the last comma of hours"},
      {"01-0000016b8e22 A\n  hours Mo 08:00-09:00, Tu\n",
       "keys.txt:2: hours takes DAYS HH:MM-HH:MM (Mo-Fr 08:00-18:00): Tu"},
      {"01-0000016b8e22 A\n  from 2026-02-30\n", "keys.txt:2: from takes a date, YYYY-MM-DD: 2026-02-30"},
      {"01-0000016b8e22 A\n  until 26-01-01\n", "keys.txt:2: until takes a date, YYYY-MM-DD: 26-01-01"},
      {"01-0000016b8e22 A\n  from\n", "keys.txt:2: from takes a date, YYYY-MM-DD: "},
      {"01-0000016b8e22 A\n  from 2026-01-01\n  from 2026-02-01\n", "keys.txt:3: from is given twice for this key"},
      {"01-0000016b8e22 A\n  until 2026-01-01\n  from 2026-02-01\n",
       "keys.txt:3: until is before from: the key would never open"},
      // An indented word that is no rule is read as a key line, as before.
      {"01-0000016b8e22 A\n  hour Mo 08:00-09:00\n",
       "keys.txt:2: not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): hour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KeyBook book;
    std::string error;
    EXPECT_FALSE(ReadBook(c.text, &book, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(KeyBookRules, RulesBelongToTheKeyLineAboveAndIndentedKeysStayKeys) {
  KeyBook book;
  std::string error;
  ASSERT_TRUE(ReadBook("01-0000016b8e22 Front door\n"
                       "  hours Mo-Fr 08:00-18:00, Sa 09:00-13:00\n"
                       "# a comment between a key and its rules\n"
                       "\n"
                       "\thours Su 22:00-02:00\n"
                       "  from 2026-01-01\n"
                       "  until 2026-12-31\n"
                       "  0c-000000a1b2c3  Guest, indented as before\n"
                       "    off\n"
                       "10-0008019e3b5a off\n",  // "off" after a key is its name
                       &book, &error))
      << error;
  EXPECT_EQ(book.size(), 3u);
  EXPECT_EQ(book.ruled(), 2u);
  EXPECT_EQ(book.nameFor("0c-000000a1b2c3"), "Guest, indented as before");
  EXPECT_EQ(book.nameFor("10-0008019e3b5a"), "off");
  EXPECT_EQ(book.rulesFor("10-0008019e3b5a"), nullptr);
  const AccessRules* a = book.rulesFor("01-0000016B8E22");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->hours.size(), 3u);
  EXPECT_EQ(a->hours[0].days, 0x1F);
  EXPECT_EQ(a->hours[0].startMinute, 8 * 60);
  EXPECT_EQ(a->hours[0].endMinute, 18 * 60);
  EXPECT_EQ(a->hours[1].days, 0x20);
  EXPECT_EQ(a->hours[2].days, 0x40);
  EXPECT_EQ(a->hours[2].endMinute, 26 * 60);  // past midnight
  EXPECT_EQ(a->from, 20260101);
  EXPECT_EQ(a->until, 20261231);
  EXPECT_FALSE(a->off);
  ASSERT_NE(book.rulesFor("0c-000000a1b2c3"), nullptr);
  EXPECT_TRUE(book.rulesFor("0c-000000a1b2c3")->off);
}

std::tm At(int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  std::tm copy = local;
  copy.tm_isdst = -1;
  std::mktime(&copy);  // only for the day of the week
  local.tm_wday = copy.tm_wday;
  return local;
}

AccessRules Rules(const std::string& lines) {
  KeyBook book;
  std::string error;
  EXPECT_TRUE(ReadBook(std::string(kA) + " A\n" + lines, &book, &error)) << error;
  const AccessRules* rules = book.rulesFor(kA);
  return rules ? *rules : AccessRules{};
}

TEST(KeyBookRules, JudgedAtTheEdges) {
  // 2026-12-14 is a Monday; 2026-12-18 a Friday, 2026-12-20 a Sunday.
  const struct {
    const char* rules;
    std::tm at;
    AccessReason reason;
  } cases[] = {
      {"  hours Mo-Fr 08:00-18:00\n", At(2026, 12, 14, 8, 0), AccessReason::None},  // the start is in
      {"  hours Mo-Fr 08:00-18:00\n", At(2026, 12, 14, 7, 59), AccessReason::Hours},
      {"  hours Mo-Fr 08:00-18:00\n", At(2026, 12, 18, 17, 59), AccessReason::None},
      {"  hours Mo-Fr 08:00-18:00\n", At(2026, 12, 18, 18, 0), AccessReason::Hours},  // the end is out
      {"  hours Mo-Fr 08:00-18:00\n", At(2026, 12, 19, 12, 0), AccessReason::Hours},  // Saturday
      {"  hours Mo-Fr 08:00-18:00, Sa 09:00-13:00\n", At(2026, 12, 19, 12, 0), AccessReason::None},
      {"  hours Mo,We 08:00-09:00\n", At(2026, 12, 16, 8, 30), AccessReason::None},
      {"  hours Mo,We 08:00-09:00\n", At(2026, 12, 15, 8, 30), AccessReason::Hours},
      {"  hours Sa-Mo 00:00-24:00\n", At(2026, 12, 14, 23, 59), AccessReason::None},  // wraps past Sunday
      {"  hours Sa-Mo 00:00-24:00\n", At(2026, 12, 15, 0, 0), AccessReason::Hours},
      // Past midnight: the part after it belongs to the day it started.
      {"  hours Fr 22:00-02:00\n", At(2026, 12, 18, 22, 0), AccessReason::None},
      {"  hours Fr 22:00-02:00\n", At(2026, 12, 19, 1, 59), AccessReason::None},
      {"  hours Fr 22:00-02:00\n", At(2026, 12, 19, 2, 0), AccessReason::Hours},
      {"  hours Fr 22:00-02:00\n", At(2026, 12, 18, 1, 0), AccessReason::Hours},  // Thursday's night
      {"  hours Su 22:00-02:00\n", At(2026, 12, 21, 1, 0), AccessReason::None},   // Sunday into Monday
      {"  from 2026-12-18\n", At(2026, 12, 17, 23, 59), AccessReason::NotYet},
      {"  from 2026-12-18\n", At(2026, 12, 18, 0, 0), AccessReason::None},
      {"  until 2026-12-18\n", At(2026, 12, 18, 23, 59), AccessReason::None},  // inclusive
      {"  until 2026-12-18\n", At(2026, 12, 19, 0, 0), AccessReason::Expired},
      {"  until 2026-12-18\n  hours Fr 22:00-02:00\n", At(2026, 12, 19, 1, 0), AccessReason::Expired},
      {"  off\n  hours Mo-Su 00:00-24:00\n", At(2026, 12, 18, 12, 0), AccessReason::Off},
      {"  from 2027-01-01\n  hours Mo 08:00-09:00\n", At(2026, 12, 18, 12, 0), AccessReason::NotYet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + std::asctime(&c.at));
    EXPECT_EQ(JudgeRules(Rules(c.rules), c.at), c.reason);
  }
}

// The wall clock of the zone, whatever its offset that day: on the days
// Central Europe's clocks go forward and back (Berlin's rules, written out
// so that no zone database is needed), 08:00 local is in, 07:59 is out.
TEST(KeyBookRules, LocalTimeAcrossDaylightSavingChanges) {
  TestSystem::UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const AccessRules rules = Rules("  hours Su 08:00-09:00, Sa 23:00-03:00\n");
  const struct {
    std::time_t utc;
    AccessReason reason;
  } cases[] = {
      {1774767600, AccessReason::Hours},  // 2026-03-29 07:00 UTC = 09:00 CEST (summer time from 02:00)
      {1774764000, AccessReason::None},   // 06:00 UTC = 08:00 CEST
      {1774763940, AccessReason::Hours},  // 05:59 UTC = 07:59 CEST
      {1774745940, AccessReason::None},   // 00:59 UTC = 01:59 CET, Saturday's night
      {1774746000, AccessReason::Hours},  // 01:00 UTC = 03:00 CEST: the night ends an hour early in UTC
      {1792911600, AccessReason::None},   // 2026-10-25 07:00 UTC = 08:00 CET (winter time from 03:00)
      {1792911540, AccessReason::Hours},  // 06:59 UTC = 07:59 CET
      {1792915200, AccessReason::Hours},  // 08:00 UTC = 09:00 CET
      {1792879200, AccessReason::None},   // 2026-10-24 22:00 UTC = 2026-10-25 00:00 CEST
      {1792888200, AccessReason::None},   // 00:30 UTC = 02:30 CEST, the first 02:30
      {1792891800, AccessReason::None},   // 01:30 UTC = 02:30 CET, the second
      {1792893600, AccessReason::Hours},  // 02:00 UTC = 03:00 CET: the night lasts an hour longer in UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(JudgeRules(rules, LocalTimeAt(c.utc).fields), c.reason);
  }
  TestSystem::UseZone("UTC0");
}

// A book whose rules no longer read while it runs keeps the rules read
// before, and says so once.
TEST(KeyBookRules, ABookThatNoLongerReadsKeepsItsRulesSaidOnce) {
  const std::string dir = TestSystem::MakeFolder();
  const std::string path = dir + "/keys.txt";
  const auto write = [&path](const std::string& text) {
    std::ofstream(path + ".new") << text;
    std::filesystem::rename(path + ".new", path);
  };
  write(std::string(kA) + " A\n  hours Mo 08:00-09:00\n");
  KeyBookFile book(path);
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(book.load(&error)) << error;
  write(std::string(kA) + " A\n  hours Mo 08:00-25:00\n");
  for (int look = 0; look < 2; ++look) {
    const AccessRules* rules = book.current()->rulesFor(kA);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->hours.at(0).endMinute, 9 * 60);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            path + ":2: not a time range (HH:MM-HH:MM, 00:00 to 24:00): 08:00-25:00; the names and rules read before "
                   "stay\n");
  std::filesystem::remove_all(dir);
}

// A book that opens a door and that another user may change is named, with
// what lets him: the file, or its folder, writable by every user.
TEST(KeyBookRules, ABookOthersMayChangeIsNamed) {
  namespace fs = std::filesystem;
  const std::string dir = TestSystem::MakeFolder();
  const std::string path = dir + "/keys.txt";
  std::ofstream(path) << kA << " A\n";
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const KeyBookFile book(path);
  EXPECT_EQ(book.othersMayChange(), "");
  fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
  const std::string real = fs::canonical(path).string();
  EXPECT_EQ(book.othersMayChange(),
            "the key book " + path + " opens the door, and another user may change it: " + real +
                " can be written by every user; make the book and its folder root's and writable by root alone "
                "(kestrova-keys(5))");
  fs::permissions(path, fs::perms::others_write, fs::perm_options::remove);
  fs::permissions(dir, fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_NE(book.othersMayChange().find(": " + fs::canonical(dir).string() + " can be written by every user;"),
            std::string::npos)
      << book.othersMayChange();
  fs::remove_all(dir);
}

}  // namespace
