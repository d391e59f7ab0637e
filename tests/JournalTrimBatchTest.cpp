// A trim removes in small transactions, each after a chance for a writer to
// go first: what one batch removes, seen from another connection between
// batches. The trimmer's own thread trims at its start; a journal under a
// name with the characters a URI gives a meaning can still be read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Journal.h"
#include "JournalFill.h"
#include "JournalToRead.h"
#include "JournalTrimmer.h"
#include "Sqlite.h"
#include "TestSystem.h"

namespace {

using namespace std::chrono_literals;

long long Rows(const std::string& file) {
  Sqlite::Database db;
  std::string error;
  EXPECT_TRUE(db.open(file, SQLITE_OPEN_READONLY, &error)) << error;
  sqlite3_busy_timeout(db.get(), 10000);  // the trimmer may be checkpointing
  Sqlite::Statement count(db, "SELECT count(*) FROM events");
  return count.ready() && count.step() == SQLITE_ROW ? count.integer(0) : -1;
}

// `count` delivered events kept at `keptMs`.
void Fill(const std::string& file, int count, std::int64_t keptMs) {
  FillJournal(file, count, keptMs, false);
}

TEST(JournalTrim, RemovesAtMost250EventsATransaction) {
  const std::string folder = TestSystem::MakeFolder();
  const std::string file = folder + "/journal.db";
  std::string error;
  ASSERT_TRUE(Journal::open(file, true, &error)) << error;
  // 1,000 delivered events kept 200 days before now.
  const std::int64_t now = 1797312031123;
  Fill(file, 1000, now - 200LL * 86400000);
  std::vector<long long> seen;  // the rows before each batch
  const TrimRound round = JournalTrimmer::Trim(
      file, 90 * 24h, 1LL << 30, [] { return false; }, [&] { seen.push_back(Rows(file)); },
      ClockReading{"boot", 61000, now});
  EXPECT_EQ(round.failure, "");
  EXPECT_EQ(round.aged, 1000);
  EXPECT_EQ(Rows(file), 0);
  seen.push_back(0);
  ASSERT_GE(seen.size(), 5u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1] - seen[i], 250) << "batch " << i;
  std::filesystem::remove_all(folder);
}

// The reader's trimmer looks at its start: events older than it keeps go
// without waiting for a minute or for the journal to grow.
TEST(JournalTrim, TheTrimmerTrimsAtItsStart) {
  const std::string folder = TestSystem::MakeFolder();
  const std::string file = folder + "/journal.db";
  std::string error;
  auto journal = Journal::open(file, true, &error);
  ASSERT_TRUE(journal) << error;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  Fill(file, 10, now - 200LL * 86400000);
  ASSERT_EQ(Rows(file), 10);
  {
    JournalTrimmer trimmer(*journal, 90 * 24h, 1LL << 30);
    // SQLite tells no other connection of a commit: the rows are looked at
    // until the trimmer's first round has removed them.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (Rows(file) != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(Rows(file), 0);
  journal.reset();
  std::filesystem::remove_all(folder);
}

// Names with "%", "?" and "#" are files, not parts of a URI.
TEST(JournalToRead, NamesWithTheCharactersOfAUriAreRead) {
  const std::string folder = TestSystem::MakeFolder();
  for (const char* name : {"plain.db", "what?.db", "no#1.db", "100%.db", "%41.db"}) {
    SCOPED_TRACE(name);
    const std::string file = folder + "/" + name;
    std::string error;
    ASSERT_TRUE(Journal::open(file, true, &error)) << error;
    Fill(file, 3, 1797312031123);
    Sqlite::Database db;
    ASSERT_TRUE(OpenJournalToRead(file, &db, &error)) << error;
    Sqlite::Statement count(db, "SELECT count(*) FROM events");
    ASSERT_TRUE(count.ready());
    ASSERT_EQ(count.step(), SQLITE_ROW);
    EXPECT_EQ(count.integer(0), 3);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
