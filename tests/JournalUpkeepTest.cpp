// The journal's upkeep: trimming by age past clock jumps, trimming beside
// keeping, a file damaged, deleted or replaced, and reading it with no
// right to write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>
#include <mutex>
#include <thread>

#include "Diagnostics.h"
#include "EventRecord.h"
#include "Journal.h"
#include "JournalClock.h"
#include "JournalFill.h"
#include "JournalTrimmer.h"
#include "SeenKeys.h"
#include "TestSystem.h"
#include "WithoutRootsFileRights.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1797312031123;  // 2026-12-15
constexpr std::int64_t kDay = 86400000;

KeyEvent Key(int n) {
  KeyEvent event = *KeyFromW1Name("01-0000016b8e22");
  event.crcOk = true;
  event.time = KeyEvent::Clock::time_point{std::chrono::milliseconds(kNow + n * 1000LL)};
  event.port = "COM1";
  event.id = "run-" + std::to_string(n);
  return event;
}

// Hears every line the program says (through Diagnostics' listener), so
// that a test waits for what a line stands for rather than for a time.
class Heard {
 public:
  Heard() { Diagnostics::SetListener(&Hear); }
  ~Heard() { Diagnostics::SetListener(nullptr); }
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;

  // Waits until `done` holds, looked at again after each line; false after 30 s.
  template <typename Done>
  bool waitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return said_.wait_for(lock, 30s, done);
  }

 private:
  static void Hear(Diagnostics::Priority, const std::string&) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    said_.notify_all();
  }
  static inline std::mutex mutex_;
  static inline std::condition_variable said_;
};

class JournalUpkeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = TestSystem::MakeFolder();
    file = folder + "/journal.db";
  }
  void TearDown() override {
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
  }

  std::unique_ptr<Journal> Open() {
    std::string error;
    auto journal = Journal::open(file, true, &error);
    EXPECT_TRUE(journal) << error;
    return journal;
  }

  // `count` events kept at `keptMs` in one go, waiting for the broker or not.
  void Fill(int count, std::int64_t keptMs, bool pending) {
    FillJournal(file, count, keptMs, pending, "printf('{\"id\":\"bulk-%d\",\"pad\":\"%0250d\"}', i, i)");
  }

  long long Count(const char* where = "1") {
    Sqlite::Database db;
    std::string error;
    EXPECT_TRUE(db.open(file, SQLITE_OPEN_READONLY, &error)) << error;
    // A reader meets a busy journal while the trimmer checkpoints its log;
    // it waits for it, as the program's own connections do.
    sqlite3_busy_timeout(db.get(), 10000);
    Sqlite::Statement count(db, (std::string("SELECT count(*) FROM events WHERE ") + where).c_str());
    return count.ready() && count.step() == SQLITE_ROW ? count.integer(0) : -1;
  }

  // The bytes a journal's rows take, as the trimmer counts them: its pages
  // less the free ones.
  static std::int64_t UsedBytes(const std::string& journal) {
    Sqlite::Database db;
    std::string error;
    EXPECT_TRUE(db.open(journal, SQLITE_OPEN_READONLY, &error)) << error;
    sqlite3_busy_timeout(db.get(), 10000);
    Sqlite::Statement used(db,
                           "SELECT (SELECT page_count FROM pragma_page_count()) - "
                           "(SELECT freelist_count FROM pragma_freelist_count()), "
                           "(SELECT page_size FROM pragma_page_size())");
    return used.ready() && used.step() == SQLITE_ROW ? used.integer(0) * used.integer(1) : -1;
  }

  void Look(const ClockReading& clock) {
    Sqlite::Database db;
    std::string error;
    ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE, &error)) << error;
    NoteClock(db, clock);
  }

  // Runs a trimmer until it has set the journal aside; false after 30 s.
  static bool TrimmerSetsItAside(Journal& journal) {
    Heard heard;
    JournalTrimmer trimmer(journal, 90 * 24h, 1LL << 30);
    return heard.waitFor([&journal] { return journal.setAside(); });
  }

  std::string folder;
  std::string file;
};

const auto kNever = [] { return false; };

// Age counts from when an event was kept, by the clock of that moment; a
// clock that jumped in between deletes nothing early.
TEST_F(JournalUpkeepTest, AgeCountsFromKeepingAndAClockThatJumpedDeletesNothing) {
  struct Case {
    const char* what;
    std::int64_t lookMs;  // the last look at the clock, before the events were kept (0: none)
    std::int64_t keptMs[3];
    bool pending;
    ClockReading now;
    long long aged;
    bool behind;
  };
  const Case cases[] = {
      {"kept while the clock was 400 days behind, this boot", kNow - 400 * kDay,
       {kNow - 400 * kDay, kNow - 400 * kDay, kNow - 400 * kDay}, false, {"boot", 61000, kNow}, 0, false},
      {"kept behind, then after the clock was put right: those after are not shifted", kNow - 400 * kDay,
       {kNow - 400 * kDay, kNow - 400 * kDay, kNow}, false, {"boot", 61000, kNow}, 0, false},
      {"the same with the first event alone kept behind", kNow - 400 * kDay, {kNow - 400 * kDay, kNow, kNow}, false,
       {"boot", 61000, kNow}, 0, false},
      {"the same after a reboot: time gone by, as far as anyone can tell", kNow - 400 * kDay,
       {kNow - 400 * kDay, kNow - 400 * kDay, kNow - 400 * kDay}, false, {"other", 61000, kNow}, 3, false},
      {"the clock set 400 days forward since they were kept", kNow, {kNow, kNow, kNow}, false,
       {"boot", 61000, kNow + 400 * kDay}, 0, false},
      {"kept while the clock was 400 days ahead, then put right: they age as kept", kNow + 400 * kDay,
       {kNow + 400 * kDay, kNow + 400 * kDay, kNow + 400 * kDay}, false, {"boot", 61000, kNow}, 0, false},
      {"an old one before those: it goes, as the clock put right says", kNow + 400 * kDay,
       {kNow - 200 * kDay, kNow + 400 * kDay, kNow + 400 * kDay}, false, {"boot", 61000, kNow}, 1, false},
      {"the clock now behind the newest event, after a reboot", 0, {kNow - 200 * kDay, kNow, kNow}, false,
       {"boot", 61000, kNow - 400 * kDay}, 0, true},
      {"only the run before the first young one", 0, {kNow - 200 * kDay, kNow - kDay, kNow - 200 * kDay}, false,
       {"boot", 61000, kNow}, 1, false},
      // 30 s past the 90 days: they go, unless the wall clock jumped ahead
      // since they were kept. Less than a minute is drift, not a jump.
      {"a wall clock 59 s ahead of the time since boot: drift, they go", kNow - 90 * kDay - 30000,
       {kNow - 90 * kDay - 30000, kNow - 90 * kDay - 30000, kNow - 90 * kDay - 30000}, false,
       {"boot", 1000 + 90 * kDay + 30000 - 59000, kNow}, 3, false},
      {"61 s ahead: a jump, they count 61 s younger and stay", kNow - 90 * kDay - 30000,
       {kNow - 90 * kDay - 30000, kNow - 90 * kDay - 30000, kNow - 90 * kDay - 30000}, false,
       {"boot", 1000 + 90 * kDay + 30000 - 61000, kNow}, 0, false},
      {"waiting ones never by age", 0, {kNow - 200 * kDay, kNow - 200 * kDay, kNow - 200 * kDay}, true,
       {"boot", 61000, kNow}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    Open().reset();
    if (c.lookMs != 0) Look({"boot", 1000, c.lookMs});
    for (const std::int64_t kept : c.keptMs) Fill(1, kept, c.pending);
    const TrimRound round = JournalTrimmer::Trim(file, 90 * 24h, 1LL << 30, kNever, nullptr, c.now);
    EXPECT_EQ(round.aged, c.aged);
    EXPECT_EQ(round.clockBehind, c.behind);
    EXPECT_EQ(Count(), 3 - c.aged);
    EXPECT_EQ(round.failure, "");
  }
}

// A trim of 100,000 waiting events to a small cap, while keys arrive:
// every new event is kept at once, the oldest waiting ones go and their
// number is said, and a stop in the middle ends it.
TEST_F(JournalUpkeepTest, ATrimLetsEveryNewEventInAndSaysWhatItDropped) {
  auto journal = Open();
  Fill(100000, kNow, true);
  testing::internal::CaptureStderr();
  int kept = 0;
  {
    JournalTrimmer trimmer(*journal, 90 * 24h, 2 << 20);
    for (int n = 1; n <= 100; ++n) {
      KeyEvent event = Key(n);
      journal->keep(event);
      kept += event.keptAs != 0;
      std::this_thread::sleep_for(2ms);  // the keys' pace during the trim
    }
    // The stop comes after the first batch has gone, however slow the
    // machine (an emulated one takes seconds to pick it). SQLite tells no
    // other connection of a commit: the rows are looked at until then.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (Count() == 100100 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kept, 100) << said;
  EXPECT_EQ(said.find("locked"), std::string::npos) << said;
  // The newest stay: what went were the oldest.
  EXPECT_EQ(Count("id LIKE 'run-%'"), 100);
  // Said once, with the number dropped.
  const long long left = Count();
  EXPECT_LT(left, 100100);
  EXPECT_GT(left, 1000);
  EXPECT_EQ(said, "the journal " + file + " is full: " + std::to_string(100100 - left) +
                      " oldest event(s) that waited for the broker were dropped\n");
  // Once more to the end: within the cap.
  const TrimRound round = JournalTrimmer::Trim(file, 90 * 24h, 2 << 20, kNever);
  EXPECT_EQ(round.failure, "");
  // The files on disk near the cap, while the reader has the journal open
  // as after: the freed pages given back, the log cut.
  const auto onDisk = [&] {
    return fs::file_size(file) + (fs::exists(file + "-wal") ? fs::file_size(file + "-wal") : 0);
  };
  EXPECT_LT(onDisk(), 3u << 20);
  journal.reset();
  EXPECT_LT(onDisk(), 3u << 20);
}

// Events kept past the cap call the trimmer at every large growth: the
// journal is back within its cap long before the trimmer's minute comes
// round, and no event that waited for the broker goes while the journal is
// within its cap. In bytes of the file, as the trimmer counts: an event of
// these takes a page and a bit, and the journal's own pages (its tables,
// indexes, part-filled leaves) take 24 to 40 KiB of the 56 the rows have,
// so that 4 to 7 such events fit: the file tells, not a figure of ours.
TEST_F(JournalUpkeepTest, AGrowthPastTheCapIsTrimmedBackAtOnce) {
  constexpr std::int64_t kCap = 64 << 10;
  constexpr std::int64_t kRowsCap = kCap - kCap / 8;  // the log's share aside
  constexpr std::int64_t kStep = 16 << 10;            // the growth that wakes the trimmer
  const auto big = [](int n) {
    KeyEvent event = Key(n);
    event.name = std::string(4000, 'n');
    return event;
  };
  // What one such event takes, seen in a journal of its own.
  std::int64_t row = 0;
  {
    const std::string other = folder + "/measure.db";
    std::string error;
    auto measure = Journal::open(other, true, &error);
    ASSERT_TRUE(measure) << error;
    std::int64_t before = 0;
    for (int n = 1; n <= 20; ++n) {
      if (n == 11) before = UsedBytes(other);
      KeyEvent event = big(n);
      measure->keep(event);
    }
    row = (UsedBytes(other) - before) / 10;
    ASSERT_GT(row, 0);
  }
  auto journal = Open();
  JournalTrimmer trimmer(*journal, 90 * 24h, kCap);
  std::int64_t least = INT64_MAX;  // the fewest bytes seen once past the cap
  bool past = false;
  for (int n = 1; n <= 100; ++n) {
    KeyEvent event = big(n);
    journal->keep(event);
    ASSERT_NE(event.keptAs, 0);
    const std::int64_t used = UsedBytes(file);
    past = past || used > kRowsCap;
    if (past) least = std::min(least, used);
  }
  ASSERT_TRUE(past);
  // Back within the cap, but for what was kept since the trimmer's last
  // wake, whatever its rounds took meanwhile (kEvery is a minute or more,
  // the deadline is half of that).
  static_assert(JournalTrimmer::kEvery >= std::chrono::minutes(1));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::int64_t used = UsedBytes(file);
  while (used > kRowsCap + kStep + row && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    used = UsedBytes(file);
    least = std::min(least, used);
  }
  EXPECT_LE(used, kRowsCap + kStep + row);
  EXPECT_LE(Count(), 20);
  // Each drop is taken while past the cap; the last one frees its row's
  // pages and at most the leaves it emptied (of the table, of the index of
  // those waiting, and one above them), never a further row.
  EXPECT_GT(least, kRowsCap - row - 3 * 4096) << "one event takes " << row << " bytes";
  EXPECT_GT(Count(), 1);
}

// One round over a journal past its cap, by itself: it ends within the cap
// and short of it by no more than its last drop frees.
TEST_F(JournalUpkeepTest, ARoundDropsNoMoreThanTheCapAsks) {
  constexpr std::int64_t kCap = 64 << 10;
  constexpr std::int64_t kRowsCap = kCap - kCap / 8;
  struct Case {
    const char* what;
    std::size_t name;  // bytes of each event's name
    int count;
  };
  const Case cases[] = {
      {"small events, many to a page", 100, 600},
      {"events of a page or so", 3000, 200},
      {"events of two pages and more", 9000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    fs::remove(file + "-wal");
    fs::remove(file + "-shm");
    auto journal = Open();
    std::int64_t row = 0;
    for (int n = 1; n <= c.count; ++n) {
      if (n == c.count - 9) row = UsedBytes(file);
      KeyEvent event = Key(n);
      event.name = std::string(c.name, 'n');
      journal->keep(event);
    }
    row = (UsedBytes(file) - row) / 10;
    ASSERT_GT(UsedBytes(file), kCap);
    const TrimRound round = JournalTrimmer::Trim(file, 90 * 24h, kCap, kNever);
    EXPECT_EQ(round.failure, "");
    EXPECT_GT(round.dropped, 0);
    EXPECT_EQ(round.dropped, c.count - Count());
    const std::int64_t used = UsedBytes(file);
    EXPECT_LE(used, kRowsCap);
    EXPECT_GT(used, kRowsCap - row - 3 * 4096) << "one event takes " << row << " bytes";
  }
}

// A file deleted or replaced under a running reader is noticed and said
// once; events go on, not kept, rather than into a file no one can open.
TEST_F(JournalUpkeepTest, AJournalDeletedOrReplacedUnderTheReaderIsSetAside) {
  const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
      {"was deleted (No such file or directory) under the reader", [](const std::string& f) { fs::remove(f); }},
      {"was replaced by another file under the reader",
       [](const std::string& f) {
         std::ofstream(f + ".new") << "another";
         fs::rename(f + ".new", f);
       }},
  };
  for (const auto& [why, change] : cases) {
    SCOPED_TRACE(why);
    fs::remove(file);
    auto journal = Open();
    KeyEvent before = Key(1);
    journal->keep(before);
    EXPECT_NE(before.keptAs, 0);
    change(file);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(TrimmerSetsItAside(*journal));
    KeyEvent after = Key(2);
    journal->keep(after);
    journal->keep(after);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(after.keptAs, 0);
    EXPECT_EQ(said, "the journal " + file + " " + why + "; events go on without it until the next start\n");
  }
}

// Between the trimmer's looks, the next event notices (a second at most
// after the last look).
TEST_F(JournalUpkeepTest, AJournalDeletedUnderTheReaderIsNoticedByTheNextEvent) {
  auto journal = Open();
  auto now = std::chrono::steady_clock::now();
  journal->setTicks([&now] { return now; });
  KeyEvent before = Key(1);
  journal->keep(before);
  fs::remove(file);
  now += 1s;  // the keeper looks once a second
  testing::internal::CaptureStderr();
  KeyEvent after = Key(2);
  journal->keep(after);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(after.keptAs, 0);
  EXPECT_EQ(said, "the journal " + file +
                      " was deleted (No such file or directory) under the reader; events go on without it until the "
                      "next start\n");
}

// Damage found while reading: said once, and events go on without the file.
TEST_F(JournalUpkeepTest, DamageFoundWhileReadingSetsTheJournalAside) {
  auto journal = Open();
  Fill(3000, kNow - 200 * kDay, false);
  {
    Sqlite::Database db;
    std::string error;
    ASSERT_TRUE(db.open(file, SQLITE_OPEN_READWRITE, &error) && db.exec("PRAGMA wal_checkpoint(TRUNCATE)", &error))
        << error;
  }
  {
    std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
    damage.seekp(4096 * static_cast<std::streamoff>(fs::file_size(file) / 4096 / 2));
    for (int i = 0; i < 50; ++i) damage.put(static_cast<char>(0xA5));
  }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(TrimmerSetsItAside(*journal));  // the trim by age reads every page of the old events
  KeyEvent after = Key(2);
  journal->keep(after);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(after.keptAs, 0);
  EXPECT_EQ(said.rfind("the journal " + file + " is damaged: database disk image is malformed (SQLite 11", 0), 0u)
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// A damaged file is refused at start with one line that says how to set it
// aside.
TEST_F(JournalUpkeepTest, ADamagedJournalIsRefusedAtStart) {
  {
    auto journal = Open();
    Fill(3000, kNow, true);
  }
  {
    std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
    std::mt19937 random(29);
    damage.seekp(4096 * 20);
    for (int i = 0; i < 50; ++i) damage.put(static_cast<char>(random()));
  }
  std::string error;
  EXPECT_FALSE(Journal::open(file, true, &error));
  EXPECT_EQ(error.rfind("the journal " + file + " is damaged (", 0), 0u) << error;
  const std::string tail = "); move it away (mv " + file + " " + file + ".damaged) and start again with a new one";
  EXPECT_EQ(error.substr(error.size() - std::min(error.size(), tail.size())), tail) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // Between the two, the first line of what SQLite's own check found.
  Sqlite::Database db;
  std::string why;
  ASSERT_TRUE(db.open(file, SQLITE_OPEN_READONLY, &why)) << why;
  Sqlite::Statement check(db, "PRAGMA quick_check(1)");
  ASSERT_TRUE(check.ready() && check.step() == SQLITE_ROW);
  const std::string found = check.text(0);
  EXPECT_NE(error.find("is damaged (" + found.substr(0, found.find('\n')) + ");"), std::string::npos) << error;
}

// --seen for a user who may read the journal and its folder but not write
// them: beside a running writer, after it stopped, and after it was killed.
TEST_F(JournalUpkeepTest, TheKeysSeenAreReadWithoutTheRightToWrite) {
  const auto readOnly = [this](const std::string& name) {
    for (const char* tail : {"", "-wal", "-shm"}) {
      if (fs::exists(name + tail)) fs::permissions(name + tail, fs::perms::owner_read | fs::perms::group_read);
    }
    fs::permissions(fs::path(name).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  };
  const auto seen = [](const std::string& name) -> long long {
    WithoutRootsFileRights asAUser;
    EXPECT_TRUE(asAUser.holds());
    std::string error;
    const auto keys = ReadSeenKeys(name, 0, &error);
    EXPECT_TRUE(keys) << error;
    return keys && !keys->empty() ? keys->front().touches : -1;
  };
  auto journal = Open();
  for (int n = 1; n <= 3; ++n) {
    KeyEvent event = Key(n);
    journal->keep(event);
  }
  // Killed: its files as they were, with no one holding them.
  const std::string killed = folder + "/killed";
  fs::create_directory(killed);
  for (const char* tail : {"", "-wal", "-shm"}) fs::copy_file(file + tail, killed + "/journal.db" + tail);
  readOnly(killed + "/journal.db");
  EXPECT_EQ(seen(killed + "/journal.db"), 3) << "killed";
  fs::permissions(killed, fs::perms::owner_all);
  readOnly(file);
  EXPECT_EQ(seen(file), 3) << "running";
  KeyEvent more = Key(4);
  journal->keep(more);
  EXPECT_EQ(seen(file), 4) << "running, more";
  fs::permissions(folder, fs::perms::owner_all);
  journal.reset();
  ASSERT_FALSE(fs::exists(file + "-wal"));
  readOnly(file);
  EXPECT_EQ(seen(file), 4) << "stopped";
}

}  // namespace
