// The journal on disk: what it keeps, what waits for the broker, what a
// power cut leaves, and the places it cannot be kept.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "EventRecord.h"
#include "Journal.h"
#include "JournalLog.h"
#include "JournalTrimmer.h"
#include "KeyListChanges.h"
#include "SeenKeys.h"
#include "TestSystem.h"
#include "WithoutRootsFileRights.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What waits after `keptAs`, read as the publisher reads it.
std::vector<PendingEvents::Pending> After(PendingEvents& pending, std::int64_t keptAs, std::size_t max) {
  std::vector<PendingEvents::Pending> found;
  std::string error;
  EXPECT_TRUE(pending.after(keptAs, max, &found, &error)) << error;
  return found;
}

KeyEvent Key(const char* w1, int n, bool crcOk = true) {
  KeyEvent event = *KeyFromW1Name(w1);
  event.crcOk = crcOk;
  event.time = KeyEvent::Clock::time_point{std::chrono::milliseconds(1797312031123 + n * 1000LL)};
  event.port = "COM1";
  event.id = "run-" + std::to_string(n);
  return event;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSystem::UseZone("UTC0");
    folder = TestSystem::MakeFolder();
    file = folder + "/journal.db";
  }
  void TearDown() override { fs::remove_all(folder); }

  std::unique_ptr<Journal> Open(bool pending = true) {
    std::string error;
    auto journal = Journal::open(file, pending, &error);
    EXPECT_TRUE(journal) << error;
    return journal;
  }

  std::string folder;
  std::string file;
};

TEST_F(JournalTest, WhatWaitsForTheBrokerIsReadInOrderAndLeavesOnlyWhenDelivered) {
  {
    auto journal = Open();
    for (int n = 1; n <= 5; ++n) {
      KeyEvent event = Key("01-0000016b8e22", n);
      journal->keep(event);
      EXPECT_EQ(event.keptAs, n);
    }
    std::string error;
    auto pending = journal->pendingEvents(&error);
    ASSERT_TRUE(pending) << error;
    const auto first = After(*pending, 0, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].keptAs, 1);
    EXPECT_EQ(first[0].port, "COM1");
    EXPECT_NE(first[0].record.find(R"("id":"run-1")"), std::string::npos) << first[0].record;
    ASSERT_TRUE(pending->delivered({1, 2}, &error)) << error;
    EXPECT_EQ(journal->waiting(), 3);
  }
  // At the next start, the rest, in order, with their own ids.
  auto journal = Open();
  std::string error;
  const auto rest = After(*journal->pendingEvents(&error), 0, 100);
  ASSERT_EQ(rest.size(), 3u);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    EXPECT_EQ(rest[i].keptAs, static_cast<std::int64_t>(i + 3));
    EXPECT_NE(rest[i].record.find("\"id\":\"run-" + std::to_string(i + 3) + "\""), std::string::npos);
  }
  // Kept without a broker to wait for: nothing waits.
  auto plain = std::unique_ptr<Journal>();
  journal.reset();
  plain = Open(false);
  KeyEvent event = Key("01-0000016b8e22", 6);
  plain->keep(event);
  EXPECT_EQ(plain->waiting(), 3);
}

TEST_F(JournalTest, OnlyOneProgramWritesAJournalWhileAnyMayRead) {
  auto first = Open();
  std::string error;
  EXPECT_FALSE(Journal::open(file, true, &error));
  EXPECT_EQ(error, "the journal " + file + ": in use by another kestrova-read");
  KeyEvent event = Key("01-0000016b8e22", 1);
  first->keep(event);
  const auto keys = ReadSeenKeys(file, 0, &error);  // beside the writer
  ASSERT_TRUE(keys) << error;
  EXPECT_EQ(keys->size(), 1u);
  first.reset();
  EXPECT_TRUE(Journal::open(file, true, &error)) << error;
}

// Every place a journal cannot be kept stops the start with one line that
// names the file and the reason.
TEST_F(JournalTest, AJournalThatCannotBeKeptIsRefusedAtStart) {
  fs::create_directory(folder + "/dir");
  std::ofstream(folder + "/text") << "this is no database, but it is long enough to look at\n" << std::string(4096, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {folder + "/dir", "it is a directory, not a regular file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {folder + "/text", "file is not a database"},
      {folder + "/missing/journal.db", "unable to open database file"},
  };
  for (const auto& [name, why] : cases) {
    std::string error;
    EXPECT_FALSE(Journal::open(name, true, &error)) << name;
    EXPECT_EQ(error, "the journal " + name + ": " + why);
  }
  // A folder we may not write.
  fs::create_directory(folder + "/locked");
  fs::permissions(folder + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  WithoutRootsFileRights asAUser;
  ASSERT_TRUE(asAUser.holds());
  std::string error;
  EXPECT_FALSE(Journal::open(folder + "/locked/journal.db", true, &error));
  EXPECT_EQ(error, "the journal " + folder + "/locked/journal.db: unable to open database file");
}

// A power cut in the middle of a write leaves a write-ahead log cut short
// at any byte: the journal still opens, whole, with every event committed
// before the cut.
TEST_F(JournalTest, AWriteAheadLogCutAtAnyByteOpensWithWhatWasCommitted) {
  constexpr int kCheckpointed = 20;
  {
    auto journal = Open();
    for (int n = 1; n <= 40; ++n) {
      KeyEvent event = Key("01-0000016b8e22", n);
      journal->keep(event);
      if (n == kCheckpointed) {
        // The first ones moved into the database file, as SQLite does now and then.
        Sqlite::Database db;
        std::string error;
        ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE, &error) && db.exec("PRAGMA wal_checkpoint(TRUNCATE)", &error))
            << error;
      }
    }
    // Copies taken while it is open, as a power cut would find the files.
    fs::copy_file(file, folder + "/cut.db");
    fs::copy_file(file + "-wal", folder + "/cut.db-wal.whole");
  }
  const auto walSize = fs::file_size(folder + "/cut.db-wal.whole");
  std::mt19937 random(7);
  for (int round = 0; round < 25; ++round) {
    const auto length = round == 0 ? 0 : random() % walSize;
    fs::copy_file(folder + "/cut.db", folder + "/try.db", fs::copy_options::overwrite_existing);
    fs::copy_file(folder + "/cut.db-wal.whole", folder + "/try.db-wal", fs::copy_options::overwrite_existing);
    fs::resize_file(folder + "/try.db-wal", length);
    fs::remove(folder + "/try.db-shm");
    std::string error;
    const auto keys = ReadSeenKeys(folder + "/try.db", 0, &error);
    ASSERT_TRUE(keys) << "cut at " << length << ": " << error;
    auto journal = Journal::open(folder + "/try.db", true, &error);
    ASSERT_TRUE(journal) << "cut at " << length << ": " << error;
    // What survived is a whole run of events from the first, in order, at
    // least those in the database file.
    const auto pending = After(*journal->pendingEvents(&error), 0, 100);
    EXPECT_GE(pending.size(), static_cast<std::size_t>(kCheckpointed)) << "cut at " << length;
    for (std::size_t i = 0; i < pending.size(); ++i) EXPECT_EQ(pending[i].keptAs, static_cast<std::int64_t>(i + 1));
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ(keys->front().touches, static_cast<long long>(pending.size()));
  }
}

// The write-ahead log is the journal's own: one that another journal left
// (a backup restored beside a killed reader's log) is refused at start with
// a line that names it, while the journal's own log, left the same way,
// opens with every event; and a log deleted under a running journal sets it
// aside as a deleted main file does.
TEST_F(JournalTest, AWriteAheadLogIsTheJournalsOwn) {
  const auto killed = [&](const std::string& name, int events) {
    const std::string path = folder + "/" + name + ".db";
    std::string error;
    auto journal = Journal::open(path, true, &error);
    ASSERT_TRUE(journal) << error;
    for (int n = 1; n <= events; ++n) {
      KeyEvent event = Key("01-0000016b8e22", n);
      journal->keep(event);
    }
    // Copies taken while it is open, as a kill -9 leaves the files.
    fs::copy_file(path, folder + "/" + name + ".main");
    fs::copy_file(path + "-wal", folder + "/" + name + ".log");
  };
  // Logs that hold page 1 (enough events to grow the file) and logs that
  // do not (a few events in pages the file has): each is told apart.
  struct Case {
    int a, b;
  };
  for (const Case& c : {Case{30, 21}, Case{2, 4}}) {
    SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b) + " events");
    for (const char* name : {"a", "b"}) {
      for (const char* end : {".db", ".db-wal", ".db-shm", ".main", ".log"}) fs::remove(folder + "/" + name + end);
    }
    killed("a", c.a);
    killed("b", c.b);
    const std::string restored = folder + "/restored.db";
    const auto place = [&](const std::string& main, const std::string& log) {
      fs::copy_file(folder + "/" + main + ".main", restored, fs::copy_options::overwrite_existing);
      fs::copy_file(folder + "/" + log + ".log", restored + "-wal", fs::copy_options::overwrite_existing);
      fs::remove(restored + "-shm");
    };
    std::string error;
    place("b", "a");
    EXPECT_FALSE(Journal::open(restored, true, &error));
    EXPECT_EQ(error.rfind("the journal " + restored + ": " + restored + "-wal is another journal's write-ahead log", 0),
              0u)
        << error;
    place("b", "b");
    {
      auto journal = Journal::open(restored, true, &error);
      ASSERT_TRUE(journal) << error;
      EXPECT_EQ(After(*journal->pendingEvents(&error), 0, 100).size(), static_cast<std::size_t>(c.b));
    }
    fs::remove(restored + "-wal");
  }

  auto journal = Open();
  auto now = std::chrono::steady_clock::now();
  journal->setTicks([&] { return now; });
  KeyEvent first = Key("01-0000016b8e22", 1);
  journal->keep(first);
  fs::remove(file + "-wal");
  now += 2s;
  testing::internal::CaptureStderr();
  KeyEvent second = Key("01-0000016b8e22", 2);
  journal->keep(second);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(journal->setAside());
  EXPECT_EQ(second.keptAs, 0);
  EXPECT_NE(said.find("lost its write-ahead log " + file + "-wal (deleted"), std::string::npos) << said;
}

// A key list put in force is written on a connection of its own: its
// transaction carries the journal's mark too, so a journal killed after it
// opens again with its own log, the list's row in it.
TEST_F(JournalTest, AKeyListChangeKeepsTheLogTheJournalsOwn) {
  auto journal = Open();
  KeyEvent event = Key("01-0000016b8e22", 1);
  journal->keep(event);
  KeyListFollower::Change change;
  change.to = "0123456789abcdef";
  change.keys = 3;
  change.added = 3;
  std::string error;
  for (int list = 0; list < 2; ++list) {  // the first makes its table, the second only writes a row
    ASSERT_TRUE(RecordKeyListChange(file, "site/keys", change, std::chrono::system_clock::now(), &error)) << error;
  }
  const std::string restored = folder + "/restored.db";
  fs::copy_file(file, restored);
  fs::copy_file(file + "-wal", restored + "-wal");
  EXPECT_EQ(ForeignLog(restored), "");
  journal.reset();
  ASSERT_TRUE(Journal::open(restored, true, &error)) << error;
  Sqlite::Database db;
  ASSERT_TRUE(db.open(restored, SQLITE_OPEN_READONLY, &error)) << error;
  Sqlite::Statement rows(db, "SELECT count(*) FROM key_lists");
  ASSERT_TRUE(rows.ready() && rows.step() == SQLITE_ROW);
  EXPECT_EQ(rows.integer(0), 2);
}

// A FIFO nobody writes in the log's place, or in the main file's, is not
// read before SQLite opens the journal: the look at the log ends at once.
TEST_F(JournalTest, AFifoBesideOrInPlaceOfTheJournalIsNotReadForItsLog) {
  Open().reset();
  ASSERT_EQ(::mkfifo((file + "-wal").c_str(), 0600), 0);
  EXPECT_EQ(ForeignLog(file), "");
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(ForeignLog(file), "");
}

TEST_F(JournalTest, TrimmingRemovesByAgeOnlyWhatTheBrokerHasAndByBytesSaysWhatWasDropped) {
  auto journal = Open();
  for (int n = 1; n <= 3000; ++n) {
    KeyEvent event = Key("01-0000016b8e22", n);
    journal->keep(event);
  }
  std::string error;
  auto pending = journal->pendingEvents(&error);
  std::vector<std::int64_t> first;
  for (std::int64_t n = 1; n <= 2000; ++n) first.push_back(n);
  ASSERT_TRUE(pending->delivered(first, &error)) << error;
  const auto never = [] { return false; };
  // Kept "longer ago than zero hours": every delivered one goes, no waiting one.
  JournalTrimmer::Trim(file, 0h, 1LL << 30, never);
  EXPECT_EQ(journal->waiting(), 1000);
  EXPECT_EQ(ReadSeenKeys(file, 0, &error)->front().touches, 1000);
  // A size the waiting ones do not fit in: the oldest go, counted.
  const TrimRound round = JournalTrimmer::Trim(file, 24h, 64 * 1024, never);
  EXPECT_LT(journal->waiting(), 1000);
  EXPECT_EQ(round.dropped, 1000 - journal->waiting());
  // What stays is the newest, still in order.
  const auto left = After(*pending, 0, 5000);
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back().keptAs, 3000);
}

TEST_F(JournalTest, TheKeysSeenComeAsTextJsonCsvAndAKeyBook) {
  {
    auto journal = Open(false);
    int n = 0;
    for (const char* w1 : {"01-0000016b8e22", "0c-000000a1b2c3", "01-0000016b8e22"}) {
      KeyEvent event = Key(w1, ++n);
      journal->keep(event);
    }
    KeyEvent clone = Key("01-0000016b8e22", ++n, false);
    journal->keep(clone);
    KeyEvent removal = Key("0c-000000a1b2c3", ++n);
    removal.kind = EventKind::Removal;
    journal->keep(removal);
  }
  KeyBook book;
  std::istringstream bookText("01-0000016b8e22 Front door\n");
  std::string error;
  ASSERT_TRUE(book.read(bookText, "keys", &error));
  const auto keys = ReadSeenKeys(file, 0, &error);
  ASSERT_TRUE(keys) << error;
  const std::pair<const char*, const char*> formats[] = {
      {"json",
       R"({"w1":"01-0000016b8e22","type":"DS1990","name":"Front door","first":"2026-12-15T05:20:32.123+00:00","last":"2026-12-15T05:20:34.123+00:00","touches":2,"crc_ok":true})"
       "\n"
       R"({"w1":"01-0000016b8e22","type":"DS1990","name":"Front door","first":"2026-12-15T05:20:35.123+00:00","last":"2026-12-15T05:20:35.123+00:00","touches":1,"crc_ok":false})"
       "\n"
       R"({"w1":"0c-000000a1b2c3","type":"DS1996","name":null,"first":"2026-12-15T05:20:33.123+00:00","last":"2026-12-15T05:20:33.123+00:00","touches":1,"crc_ok":true})"
       "\n"},
      {"csv",
       "w1,type,name,first,last,touches,crc_ok\r\n"
       "01-0000016b8e22,DS1990,Front door,2026-12-15T05:20:32.123+00:00,2026-12-15T05:20:34.123+00:00,2,true\r\n"
       "01-0000016b8e22,DS1990,Front door,2026-12-15T05:20:35.123+00:00,2026-12-15T05:20:35.123+00:00,1,false\r\n"
       "0c-000000a1b2c3,DS1996,,2026-12-15T05:20:33.123+00:00,2026-12-15T05:20:33.123+00:00,1,true\r\n"},
      {"book",
       "# Keys seen. Name a key after its ID; one in a comment has no name yet.\n"
       "01-0000016b8e22 Front door\n"
       "# 0c-000000a1b2c3 \n"},
      {"text",
       "01-0000016b8e22  DS1990         2  2026-12-15T05:20:32.123+00:00  2026-12-15T05:20:34.123+00:00  crc ok   Front door\n"
       "01-0000016b8e22  DS1990         1  2026-12-15T05:20:35.123+00:00  2026-12-15T05:20:35.123+00:00  BAD CRC  Front door\n"
       "0c-000000a1b2c3  DS1996         1  2026-12-15T05:20:33.123+00:00  2026-12-15T05:20:33.123+00:00  crc ok \n"},
  };
  for (const auto& [format, expected] : formats) {
    std::ostringstream out;
    WriteSeenKeys(out, *keys, format, &book);
    EXPECT_EQ(out.str(), expected) << format;
  }
  // The book it prints reads back as a key book.
  std::ostringstream printed;
  WriteSeenKeys(printed, *keys, "book", &book);
  std::istringstream again(printed.str());
  KeyBook started;
  EXPECT_TRUE(started.read(again, "seen", &error)) << error;
  // --since leaves out what came before.
  const auto since = ReadSeenKeys(file, 1797312031123 + 4000, &error);
  ASSERT_EQ(since->size(), 1u);
  EXPECT_FALSE(since->front().crcOk);
}

TEST(SeenKeys, SinceTakesDatesTimesAndAges) {
  TestSystem::UseZone("UTC0");
  const std::int64_t now = 1797312031123;
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"7d", now - 7 * 86400000LL},
      {"12h", now - 12 * 3600000LL},
      {"30m", now - 30 * 60000LL},
      {"2026-12-01", 1796083200000},
      {"2026-12-01T08:00", 1796112000000},
      {"2026-12-01 08:00:30", 1796112030000},
      {"2026-12-01T23:59:59", 1796169599000},
      {"", std::nullopt},
      {"7", std::nullopt},
      {"7w", std::nullopt},
      {"-1d", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-01T25:00", std::nullopt},
      {"2026-12-01Tx", std::nullopt},
      {"2026-12-01 08:00 and more", std::nullopt},
      {"2028-02-29", 1835395200000},
      {"2026-02-29", std::nullopt},  // no leap year
      {"2026-02-31", std::nullopt},  // not 3 March
      {"2026-04-31", std::nullopt},
      {"2026-12-01T-1:-5", std::nullopt},
      {"2026-12-01T+1:05", std::nullopt},
      {"2026-12-01T8:05", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"2026-12-01T08:00:60", std::nullopt},
      {"2026-12-01T08:00:", std::nullopt},
      {"2026-12-00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"+7d", std::nullopt},
      {" 7d", std::nullopt},
      {"7 d", std::nullopt},
      {"0x7d", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseSince(text, now), expected) << text;
  // A time the clocks skip when summer time begins is no time.
  TestSystem::UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(ParseSince("2026-03-29T02:30", now), std::nullopt);
  EXPECT_TRUE(ParseSince("2026-03-29T03:30", now));
  EXPECT_TRUE(ParseSince("2026-10-25T02:30", now));  // twice on the clocks: still a time
  TestSystem::UseZone("UTC0");
}

// A disk that fills while reading is said once; events go on, not kept;
// when room comes back, keeping goes on and that is said.
TEST_F(JournalTest, AFullDiskIsSaidOnceAndKeepingGoesOnWhenThereIsRoom) {
  const std::string small = folder + "/small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "no tmpfs to fill (needs root)";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  file = small + "/journal.db";
  {
    auto journal = Open();
    for (int n = 1; n <= 2; ++n) {
      KeyEvent event = Key("01-0000016b8e22", n);
      journal->keep(event);
    }
    // Fill the rest of the disk.
    {
      std::ofstream filler(small + "/filler");
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    testing::internal::CaptureStderr();
    int notKept = 0;
    for (int n = 3; n <= 200; ++n) {
      KeyEvent event = Key("01-0000016b8e22", n);
      event.name = std::string(200, 'n');  // big records fill the last pages soon
      journal->keep(event);
      notKept += event.keptAs == 0;
    }
    // Marking what the broker has fails as often, with the real reason
    // (not the ROLLBACK's "no transaction is active"); the publisher says it.
    std::string error;
    auto pending = journal->pendingEvents(&error);
    ASSERT_TRUE(pending) << error;
    for (int i = 0; i < 100; ++i) {
      std::string why;
      ASSERT_FALSE(pending->delivered({1, 2}, &why));
      ASSERT_EQ(why.rfind("database or disk is full", 0), 0u) << why;
    }
    fs::remove(small + "/filler");
    KeyEvent later = Key("01-0000016b8e22", 201);
    journal->keep(later);
    EXPECT_TRUE(pending->delivered({1, 2}, &error)) << error;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GT(notKept, 0);
    EXPECT_NE(later.keptAs, 0);
    EXPECT_EQ(said,
              "the journal " + file + " cannot keep events: database or disk is full (SQLite 13); reading goes on without it\n"
              "the journal " + file + " keeps events again\n");
    EXPECT_EQ(journal->waiting(), 200 - notKept + 1 - 2);  // 1 and 2 marked
  }
  // A full disk at start, for a new journal and for one whose log and its
  // index cannot be made: refused, said as a full disk, and a cause that
  // passes.
  fs::remove(file);
  fs::remove(file + "-wal");
  fs::remove(file + "-shm");
  fs::remove(small + "/filler");
  std::string error;
  const std::string existing = small + "/existing.db";
  { ASSERT_TRUE(Journal::open(existing, true, &error)) << error; }
  ASSERT_FALSE(fs::exists(existing + "-wal"));
  {
    std::ofstream filler(small + "/filler");
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  for (const std::string& at : {file, existing}) {
    SCOPED_TRACE(at);
    std::string why;
    JournalFault fault = JournalFault::Lasting;
    EXPECT_FALSE(Journal::open(at, true, &why, &fault));
    EXPECT_EQ(why.rfind("the journal " + at + ": the disk is full (", 0), 0u) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_NE(why.find("make room, and it starts again"), std::string::npos) << why;
    EXPECT_EQ(fault, JournalFault::Passing);
  }
  // Room again: it starts.
  fs::remove(small + "/filler");
  EXPECT_TRUE(Journal::open(existing, true, &error)) << error;
}

// What a person must mend is no passing cause; another writer's lock is.
TEST_F(JournalTest, AStartsFaultSaysWhetherItPasses) {
  std::string why;
  auto first = Open();
  JournalFault fault = JournalFault::Lasting;
  EXPECT_FALSE(Journal::open(file, true, &why, &fault));
  EXPECT_EQ(why, "the journal " + file + ": in use by another kestrova-read");
  EXPECT_EQ(fault, JournalFault::Passing);
  std::ofstream(folder + "/no.db") << std::string(4096, 'x');
  fault = JournalFault::Passing;
  EXPECT_FALSE(Journal::open(folder + "/no.db", true, &why, &fault));
  EXPECT_EQ(fault, JournalFault::Lasting) << why;
}

}  // namespace
