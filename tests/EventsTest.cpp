// Key events: records worked out by hand, the formats' quoting, the key
// book and the hold window. No device, no clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "BusPresence.h"
#include "EventRecord.h"
#include "EventWriter.h"
#include "HoldWindow.h"
#include "KeyBook.h"
#include "KeyBookFile.h"
#include "KeyEvent.h"
#include "TestSystem.h"

namespace {

using namespace std::chrono_literals;

// 2026-12-15 05:20:31.123 UTC
const KeyEvent::Clock::time_point kTime{std::chrono::milliseconds(1797312031123)};

class EventsTest : public ::testing::Test {
 protected:
  // Two hours east of UTC, in the form both C libraries read.
  void SetUp() override { TestSystem::UseZone("EET-2"); }
  void TearDown() override { TestSystem::UseZone("UTC0"); }
};

KeyEvent Touch(const ReaderReply& reply) {
  KeyEvent event = TouchFromReply(reply, kTime, "COM1", "/dev/pts/7");
  event.id = "9c1e8b7d4a603f2a-17";
  return event;
}

TEST_F(EventsTest, RepliesGiveTheirHandWorkedRecords) {
  struct Case {
    ReaderReply reply;
    const char* json;
  };
  const Case cases[] = {
      // A real DS1990 with its own CRC; number 0x0F.
      {{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F},
       R"({"time":"2026-12-15T07:20:31.123+02:00","event":"touch","port":"COM1","device":"/dev/pts/7","number":15,"family":"01","type":"DS1990","serial":"0000016B8E22","crc":"23","crc_ok":true,"w1":"01-0000016b8e22","name":null,"line":"  F   DS1990    0000016B8E22    23","id":"9c1e8b7d4a603f2a-17"})"},
      // The same key with a CRC it cannot hold, number 0x10.
      {{0x24, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x10},
       R"({"time":"2026-12-15T07:20:31.123+02:00","event":"touch","port":"COM1","device":"/dev/pts/7","number":16,"family":"01","type":"DS1990","serial":"0000016B8E22","crc":"24","crc_ok":false,"w1":"01-0000016b8e22","name":null,"line":"  10   DS1990    0000016B8E22    24","id":"9c1e8b7d4a603f2a-17"})"},
      // A DS1992 (one more space before its name), number 0.
      {{0xFA, 0x00, 0x00, 0x00, 0x42, 0xF0, 0x0D, 0x08, 0x00},
       R"({"time":"2026-12-15T07:20:31.123+02:00","event":"touch","port":"COM1","device":"/dev/pts/7","number":0,"family":"08","type":"DS1992","serial":"00000042F00D","crc":"FA","crc_ok":true,"w1":"08-00000042f00d","name":null,"line":"  0    DS1992    00000042F00D    FA","id":"9c1e8b7d4a603f2a-17"})"},
      // A family not in the table keeps its ID; number 0xFF.
      {{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xAB, 0x33, 0xFF},
       R"({"time":"2026-12-15T07:20:31.123+02:00","event":"touch","port":"COM1","device":"/dev/pts/7","number":255,"family":"33","type":null,"serial":"1112131415AB","crc":"10","crc_ok":false,"w1":"33-1112131415ab","name":null,"line":"unknown device","id":"9c1e8b7d4a603f2a-17"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventJson(Touch(c.reply)), c.json);
  }
}

// The columns a table keeps beside the record are the record's own fields:
// nothing where it has null or no such field, never an empty text.
TEST_F(EventsTest, RecordColumnsAreTheRecordsFields) {
  using Text = std::optional<std::string>;
  struct Case {
    ReaderReply reply;
    std::optional<AccessVerdict> access;
    Text type, verdict, reason;
  };
  const Case cases[] = {
      {{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F}, std::nullopt, "DS1990", std::nullopt, std::nullopt},
      {{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xAB, 0x33, 0xFF}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F}, AccessVerdict{Access::Granted, AccessReason::None},
       "DS1990", "granted", std::nullopt},
      {{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F}, AccessVerdict{Access::Denied, AccessReason::Hours},
       "DS1990", "denied", "hours"},
  };
  for (const Case& c : cases) {
    KeyEvent event = Touch(c.reply);
    event.access = c.access;
    const RecordColumns columns = RecordColumnsOf(event);
    EXPECT_EQ(columns.json, EventJson(event));
    EXPECT_EQ(columns.event, "touch");
    EXPECT_EQ(columns.w1, W1Name(event));
    EXPECT_EQ(columns.type, c.type) << columns.json;
    EXPECT_EQ(columns.access, c.verdict) << columns.json;
    EXPECT_EQ(columns.reason, c.reason) << columns.json;
  }
  KeyEvent exit = Touch({0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F});
  exit.kind = EventKind::Exit;
  EXPECT_EQ(RecordColumnsOf(exit).event, "exit");
}

TEST_F(EventsTest, TimeCarriesMillisecondsAndTheOffset) {
  EXPECT_EQ(IsoLocalTime(kTime), "2026-12-15T07:20:31.123+02:00");
  TestSystem::UseZone("NST3:30");  // three and a half hours west
  EXPECT_EQ(IsoLocalTime(kTime), "2026-12-15T01:50:31.123-03:30");
  EXPECT_EQ(IsoLocalTime(KeyEvent::Clock::time_point{std::chrono::milliseconds(-1)}),
            "1969-12-31T20:29:59.999-03:30");
}

TEST_F(EventsTest, NamesWithHardCharactersSurviveJsonCsvAndText) {
  KeyEvent event = Touch({0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F});
  event.name = "Ключ \"A\", $(rm -rf ~); `x`\\\n\t";
  const std::string json = EventJson(event);
  EXPECT_NE(json.find(R"("name":"Ключ \"A\", $(rm -rf ~); `x`\\\n\t")"), std::string::npos) << json;

  CsvWriter csv;
  EXPECT_EQ(csv.header(), "time,event,port,device,number,family,type,serial,crc,crc_ok,w1,name,line,id\r\n");
  EXPECT_EQ(csv.write(event),
            "2026-12-15T07:20:31.123+02:00,touch,COM1,/dev/pts/7,15,01,DS1990,0000016B8E22,23,true,"
            "01-0000016b8e22,\"Ключ \"\"A\"\", $(rm -rf ~); `x`\\\n\t\",  F   DS1990    0000016B8E22    23,9c1e8b7d4a603f2a-17\r\n");
  event.name.reset();
  event.family = 0x33;
  event.line = "unknown device";
  EXPECT_EQ(csv.write(event),
            "2026-12-15T07:20:31.123+02:00,touch,COM1,/dev/pts/7,15,33,,0000016B8E22,23,true,"
            "33-0000016b8e22,,unknown device,9c1e8b7d4a603f2a-17\r\n");

  TextWriter text;
  EXPECT_EQ(text.write(event), "unknown device\n");
  event.line.reset();
  event.kind = EventKind::Removal;
  event.name = "Front door";
  EXPECT_EQ(text.write(event), "removal 33-0000016b8e22 family 33 Front door\n");
}

// --format's words, each to its own writer; any other word to none.
TEST_F(EventsTest, EachFormatNameGivesItsWriter) {
  KeyEvent event = Touch({0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F});
  event.line.reset();
  EXPECT_EQ(MakeEventWriter("text")->write(event), TextWriter().write(event));
  EXPECT_EQ(MakeEventWriter("json")->write(event), JsonWriter().write(event));
  EXPECT_EQ(MakeEventWriter("csv")->write(event), CsvWriter().write(event));
  EXPECT_EQ(MakeEventWriter("csv")->header(), CsvWriter().header());
  EXPECT_NE(TextWriter().write(event), JsonWriter().write(event));
  EXPECT_NE(JsonWriter().write(event), CsvWriter().write(event));
  for (const char* other : {"", "xml", "CSV", "tex"}) EXPECT_EQ(MakeEventWriter(other), nullptr) << other;
}

TEST_F(EventsTest, BytesThatAreNoUtf8NeverBreakTheJson) {
  KeyEvent event = Touch({0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F});
  event.device = "/dev/pts/\xff";
  EXPECT_NE(EventJson(event).find("\"device\":\"/dev/pts/\xEF\xBF\xBD\""), std::string::npos);
}

TEST(KeyFromW1Name, WorksOutTheCrcTheKeyHolds) {
  const auto key = KeyFromW1Name("01-0000016B8E22");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->crc, 0x23);
  EXPECT_EQ(W1Name(*key), "01-0000016b8e22");
  for (const char* bad : {"", "01-0000016B8E2", "010000016B8E22", "0x-0000016B8E22", "01-0000016B8E2G"}) {
    EXPECT_FALSE(KeyFromW1Name(bad)) << bad;
  }
}

TEST(KeyBook, ReadsNamesAndSaysWhereABadLineIs) {
  std::istringstream good(
      "\xEF\xBB\xBF# front of the house, after a byte-order mark\n"
      "\n"
      "01-0000016B8E22   Front door #1  \r\n"
      "  0c-000000a1b2c3\tГость, \"guest\"\n"
      "10.5A3B9E010800 Garage, as owdir names it\n");
  KeyBook book;
  std::string error;
  ASSERT_TRUE(book.read(good, "keys.txt", &error)) << error;
  EXPECT_EQ(book.size(), 3u);
  EXPECT_EQ(book.nameFor("10-0008019e3b5a"), "Garage, as owdir names it");
  EXPECT_EQ(book.nameFor("01-0000016b8e22"), "Front door #1");
  EXPECT_EQ(book.nameFor("0C-000000A1B2C3"), "Гость, \"guest\"");
  EXPECT_EQ(book.nameFor("01-0000016b8e23"), std::nullopt);

  const std::pair<const char*, const char*> bad[] = {
      {"01-0000016B8E22 A\n01-0000016B8E2 B\n", "keys.txt:2: not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): 01-0000016B8E2"},
      {"01-0000016B8E22\n", "keys.txt:1: no name after the key 01-0000016B8E22"},
      {"\n01-0000016B8E22 \xC3\x28\n", "keys.txt:2: the name is not UTF-8"},
      {"01-0000016B8E22 A\n01-0000016b8e22 B\n", "keys.txt:2: the key 01-0000016b8e22 is named already on line 1"},
      {"01-0000016B8E22 A\n01.228E6B010000 B\n", "keys.txt:2: the key 01.228E6B010000 is named already on line 1"},
      // Only a short, printable excerpt of what is no key: never a whole line.
      {"root:$y$j9T$secretsecretsecret:19000:0:99999:7:::\n",
       "keys.txt:1: not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): root:$y$j9T$secretse..."},
      {"\x1b[2J\xff\n", "keys.txt:1: not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): ?[2J?"},
      {"01-0000016B8E22 A\n\xEF\xBB\xBF" "01-0000016B8E23 B\n", "keys.txt:2: not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): ???01-0000016B8E23"},
  };
  for (const auto& [text, message] : bad) {
    std::istringstream in(text);
    KeyBook other;
    EXPECT_FALSE(other.read(in, "keys.txt", &error));
    EXPECT_EQ(error, message);
  }
  // A read that fails part way (a disk's error) is no book, whatever it
  // read before.
  struct FailsAtItsEnd : std::stringbuf {
    using std::stringbuf::stringbuf;
    int_type underflow() override {
      const int_type next = std::stringbuf::underflow();
      if (traits_type::eq_int_type(next, traits_type::eof())) throw std::ios_base::failure("a read error");
      return next;
    }
  };
  FailsAtItsEnd failing("01-0000016B8E22 A\n");
  std::istream in(&failing);
  KeyBook cut;
  EXPECT_FALSE(cut.read(in, "keys.txt", &error));
  EXPECT_EQ(error, "keys.txt: cannot be read");
}

// A key book changed while the reader runs names the next event; one that
// no longer reads keeps the names it had and is said once.
TEST(KeyBookFile, ReadsItsFileAgainWhenItChanges) {
  const std::string dir = TestSystem::MakeFolder();
  const std::string path = dir + "/keys.txt";
  const auto write = [](const std::string& file, const std::string& text) { std::ofstream(file) << text; };
  write(path, "01-0000016b8e22 Front door\n");
  KeyBookFile book(path);
  std::string error;
  testing::internal::CaptureStderr();  // a book that is watched: nothing said at its load
  ASSERT_TRUE(book.load(&error)) << error;
  EXPECT_EQ(book.current()->nameFor("01-0000016b8e22"), "Front door");

  write(path, "01-0000016b8e22 Front door\n0c-000000a1b2c3 Guest\n");  // rewritten in place
  EXPECT_EQ(book.current()->nameFor("0c-000000a1b2c3"), "Guest");
  write(path, "01-0000016b8e22 Front door\nbroken\n");
  EXPECT_EQ(book.current()->nameFor("0c-000000a1b2c3"), "Guest");  // the old names stay
  EXPECT_EQ(book.current()->nameFor("0c-000000a1b2c3"), "Guest");  // and it is said once
  write(dir + "/new.txt", "10-0008019e3b5a Garage\n");
  std::filesystem::rename(dir + "/new.txt", path);  // replaced
  EXPECT_EQ(book.current()->nameFor("10-0008019e3b5a"), "Garage");
  EXPECT_EQ(book.current()->nameFor("01-0000016b8e22"), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "read the key book again: 2 key(s)\n" + path +
                ":2: not a key name (FF-SSSSSSSSSSSS or FF.SSSSSSSSSSSS): broken; the names read before stay\n"
                "read the key book again: 1 key(s)\n");

  KeyBookFile missing(dir + "/none.txt");
  EXPECT_FALSE(missing.load(&error));
  EXPECT_EQ(error, "cannot read the key book " + dir + "/none.txt: No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(HoldWindow, ARestingKeyIsOneTouchUntilItRestsNoMore) {
  HoldWindow hold(1000ms);
  const HoldWindow::Clock::time_point t0{};
  EXPECT_TRUE(hold.admit("a", t0));
  EXPECT_FALSE(hold.admit("a", t0 + 999ms));   // inside the window
  EXPECT_FALSE(hold.admit("a", t0 + 1998ms));  // each reply restarts it
  EXPECT_TRUE(hold.admit("b", t0 + 1998ms));   // another key is its own touch
  EXPECT_TRUE(hold.admit("a", t0 + 2998ms));   // exactly the hold: a new touch
  HoldWindow none(0ms);
  EXPECT_TRUE(none.admit("a", t0));
  EXPECT_TRUE(none.admit("a", t0));
}

// What a bus's first listing names rests there: present, no event, told
// at once or at a later listing (a slow device, an alias read later). A
// name the first listing did not name is a touch when it is told, even
// before a listing was complete; after the start, what comes is a touch and
// what goes a removal; a bus that never lists completely settles all the
// same, once listings tell nothing more of the start.
TEST(BusPresence, WhatTheFirstListingNamesRestsAndOnlyChangesAfterItAreEvents) {
  const auto listing = [](std::initializer_list<const char*> names) {
    std::map<std::string, KeyEvent> listed;
    for (const char* name : names) listed.emplace(name, *KeyFromW1Name(name));
    return listed;
  };
  const auto w1s = [](const std::vector<KeyEvent>& events) {
    std::string out;
    for (const KeyEvent& e : events) out += (e.kind == EventKind::Touch ? "+" : "-") + W1Name(e) + " ";
    return out;
  };
  const char* a = "01-0000016b8e22";
  const char* b = "01-00000b8b90ab";
  const char* c = "01-000000a1b2c3";
  using Names = std::set<std::string>;
  const Names ab{a, b};
  BusPresence bus;
  EXPECT_FALSE(bus.takeResting());
  EXPECT_TRUE(bus.update(listing({a}), false, &ab).empty()) << "b named, not told yet: nothing";
  EXPECT_FALSE(bus.takeResting());
  EXPECT_TRUE(bus.update(listing({a, b})).empty()) << "b told: resting, and the listing is complete";
  const auto resting = bus.takeResting();
  ASSERT_TRUE(resting);
  EXPECT_EQ(w1s(*resting), std::string("+") + a + " +" + b + " ");
  EXPECT_FALSE(bus.takeResting()) << "once";
  EXPECT_EQ(w1s(bus.update(listing({b}))), std::string("-") + a + " ");
  EXPECT_EQ(w1s(bus.update(listing({a, b}))), std::string("+") + a + " ");

  // A slow first listing: a key put on meanwhile, which it did not name,
  // is a touch when told, though no listing was complete yet.
  BusPresence slow;
  const Names abc{a, b, c};
  EXPECT_TRUE(slow.update(listing({a}), false, &ab).empty());
  EXPECT_EQ(w1s(slow.update(listing({a, c}), false, &abc)), std::string("+") + c + " ");
  EXPECT_TRUE(slow.update(listing({a, b, c})).empty()) << "b was named at the start";
  const auto slowResting = slow.takeResting();
  ASSERT_TRUE(slowResting);
  EXPECT_EQ(w1s(*slowResting), std::string("+") + a + " +" + b + " ");

  // A name of the start taken away before it was told is a touch when it
  // comes back; one told and taken away before the start was handed out
  // is no removal, and a touch when it comes back.
  BusPresence gone;
  EXPECT_TRUE(gone.update(listing({a}), false, &ab).empty());
  EXPECT_TRUE(gone.update(listing({}), false).empty());
  EXPECT_EQ(w1s(gone.update(listing({a, b}))), std::string("+") + a + " +" + b + " ");
  EXPECT_EQ(gone.takeResting()->size(), 0u);

  // A resting key that is never told (its address read never answered):
  // the bus settles without it after kSettleAfter idle listings, and when
  // it is told at last it is present, not touched.
  BusPresence never;
  EXPECT_TRUE(never.update(listing({a}), false, &ab).empty());
  for (int i = 1; i < BusPresence::kSettleAfter; ++i) EXPECT_TRUE(never.update(listing({a}), false, &ab).empty());
  EXPECT_FALSE(never.takeResting());
  EXPECT_TRUE(never.update(listing({a}), false, &ab).empty());
  ASSERT_TRUE(never.takeResting());
  EXPECT_TRUE(never.update(listing({a, b}), false, &abc).empty()) << "b rested all along";
  EXPECT_EQ(w1s(never.update(listing({a, b, c}))), std::string("+") + c + " ");
}

}  // namespace
