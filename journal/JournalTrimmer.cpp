#include "JournalTrimmer.h"

#include <algorithm>
#include <functional>

#include "Diagnostics.h"
#include "Journal.h"
#include "JournalTrouble.h"
#include "Sqlite.h"

namespace {

// Bytes the journal's rows take: its pages less the free ones.
std::int64_t UsedBytes(const Sqlite::Database& db) {
  Sqlite::Statement used(db,
                         "SELECT (SELECT page_count FROM pragma_page_count()) - "
                         "(SELECT freelist_count FROM pragma_freelist_count()), "
                         "(SELECT page_size FROM pragma_page_size())");
  return used.ready() && used.step() == SQLITE_ROW ? used.integer(0) * used.integer(1) : 0;
}

std::int64_t FreePages(const Sqlite::Database& db) {
  Sqlite::Statement free(db, "PRAGMA freelist_count");
  return free.ready() && free.step() == SQLITE_ROW ? free.integer(0) : 0;
}

bool AutoVacuum(const Sqlite::Database& db) {
  Sqlite::Statement mode(db, "PRAGMA auto_vacuum");
  return mode.ready() && mode.step() == SQLITE_ROW && mode.integer(0) == 2;
}

std::int64_t Rows(const Sqlite::Database& db) {
  Sqlite::Statement rows(db, "SELECT count(*) FROM events");
  return rows.ready() && rows.step() == SQLITE_ROW ? rows.integer(0) : 0;
}

// Removes the next batch of events that wait (`waiting`) or not, after
// *from and before `below`, oldest first; moves *from past them. The rows
// are chosen outside the write lock, and the lock is held only for the
// removal of that range. The rows removed, or -1 on a failure.
class Batches {
 public:
  Batches(Sqlite::Database& db, const std::function<void()>& letGo)
      : db_(db),
        letGo_(letGo),
        pick_(db, "SELECT max(seq) FROM (SELECT seq FROM events WHERE seq > ? AND seq < ? AND pending = ? "
                  "ORDER BY seq LIMIT ?)"),
        remove_(db, "DELETE FROM events WHERE seq > ? AND seq <= ? AND pending = ?") {}

  long long next(bool waiting, std::int64_t* from, std::int64_t below, int batch) {
    if (!pick_.ready() || !remove_.ready()) return -1;
    pick_.bind(1, *from).bind(2, below).bind(3, std::int64_t{waiting}).bind(4, std::int64_t{batch});
    const int picked = pick_.step();
    const bool none = picked == SQLITE_ROW && pick_.isNull(0);
    const std::int64_t last = picked == SQLITE_ROW ? pick_.integer(0) : 0;
    pick_.reset();
    if (picked != SQLITE_ROW) return -1;
    if (none) return 0;
    if (letGo_) letGo_();
    remove_.bind(1, *from).bind(2, last).bind(3, std::int64_t{waiting});
    const int removed = remove_.step();
    remove_.reset();
    if (removed != SQLITE_DONE) return -1;
    *from = last;
    return sqlite3_changes(db_.get());
  }

 private:
  Sqlite::Database& db_;
  const std::function<void()>& letGo_;
  Sqlite::Statement pick_;
  Sqlite::Statement remove_;
};

}  // namespace

TrimRound JournalTrimmer::Trim(const std::string& file, std::chrono::hours keep, std::int64_t maxBytes,
                               const std::function<bool()>& stopped, const std::function<void()>& letGo,
                               const ClockReading& clock) {
  TrimRound round;
  Sqlite::Database db;
  const auto failed = [&round, &db] {
    round.failure = SqliteReason(db.get());
    round.damaged = IsDamage(sqlite3_extended_errcode(db.get()));
    return round;
  };
  std::string error;
  // NORMAL: a removal lost to a power cut is only done again.
  if (!db.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &error) ||
      !db.exec("PRAGMA busy_timeout = 1000; PRAGMA synchronous = NORMAL;", &error)) {
    round.failure = error;
    return round;
  }
  LimitLog(db, maxBytes / 8);
  NoteClock(db, clock);
  Batches batches(db, letGo);
  // By age, only what the broker has (or never waited for it), and only
  // the run of events older than the first young one.
  const std::int64_t newest = NewestKept(db);
  round.clockBehind = newest > clock.wallMs + 60 * 1000;
  if (!round.clockBehind) {
    const std::int64_t firstYoung =
        FirstYoung(db, clock.wallMs - std::chrono::duration_cast<std::chrono::milliseconds>(keep).count());
    std::int64_t from = 0;
    long long gone = 0;
    while (!stopped() && (gone = batches.next(false, &from, firstYoung, kBatch)) > 0) round.aged += gone;
    if (gone < 0) return failed();
  }
  // By size, the rows within the cap less the log's share: the oldest that
  // nobody waits for, then, only if that is not enough, the oldest that wait.
  const std::int64_t rowsCap = maxBytes - maxBytes / 8;
  std::int64_t fromDelivered = 0;
  std::int64_t fromWaiting = 0;
  bool delivered = true;
  std::int64_t used = 0;
  std::int64_t rowBytes = 0;
  while (!stopped() && (used = UsedBytes(db)) > rowsCap) {
    if (rowBytes == 0) rowBytes = std::max<std::int64_t>(1, used / std::max<std::int64_t>(1, Rows(db)));
    if (delivered) {
      const long long gone = batches.next(false, &fromDelivered, INT64_MAX, kBatch);
      if (gone < 0) return failed();
      round.sized += gone;
      delivered = gone > 0;
      continue;
    }
    // No more of them go than the size asks.
    const auto ask = std::clamp<std::int64_t>((used - rowsCap) / rowBytes, 1, kBatch);
    const long long gone = batches.next(true, &fromWaiting, INT64_MAX, static_cast<int>(ask));
    if (gone < 0) return failed();
    if (gone == 0) break;
    round.dropped += gone;
  }
  // The pages freed go back to the disk, a few at a time (a journal made
  // before it could do that keeps them for its next events).
  const bool vacuums = AutoVacuum(db);
  while (vacuums && !stopped() && FreePages(db) > 0) {
    if (letGo) letGo();
    if (!db.exec("PRAGMA incremental_vacuum(256)", &error)) return failed();
  }
  // What the log holds goes into the file now, without waiting for anyone;
  // the next write cuts the log back to its limit.
  sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return round;
}

JournalTrimmer::JournalTrimmer(Journal& journal, std::chrono::hours keep, std::int64_t maxBytes)
    : journal_(journal), keep_(keep), maxBytes_(maxBytes), trouble_("the journal " + journal.file() + " cannot be trimmed") {
  journal_.limitLog(maxBytes / 8);
  // A sixteenth of the cap, within bounds: a small cap is looked at often.
  journal_.onGrowth(std::clamp<std::int64_t>(maxBytes / 16, 16 * 1024, 1 << 20), [this] { wake(); });
  thread_ = std::thread([this] { run(); });
}

JournalTrimmer::~JournalTrimmer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
  journal_.onGrowth(0, nullptr);
}

void JournalTrimmer::wake() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void JournalTrimmer::run() {
  for (;;) {
    round();
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, kEvery, [this] { return ending_ || woken_; });
    if (ending_) break;
    woken_ = false;
  }
  sayDropped(true);
  // A last look at the clock, so that the next start can tell a clock set
  // meanwhile from time gone by.
  if (journal_.setAside()) return;
  Sqlite::Database db;
  std::string error;
  if (db.open(journal_.file(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &error) &&
      db.exec("PRAGMA busy_timeout = 1000;", &error)) {
    NoteClock(db, ReadClock());
  }
}

void JournalTrimmer::round() {
  if (journal_.setAside()) return;
  if (std::string why; !journal_.stillThere(&why)) {
    journal_.setAside(why + " under the reader");
    return;
  }
  const auto stopped = [this] {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ending_;
  };
  // An event being kept goes first; the wait is bounded all the same.
  const auto letGo = [this, &stopped] {
    for (int i = 0; i < 200 && journal_.keeping() && !stopped(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  const TrimRound done = Trim(journal_.file(), keep_, maxBytes_, stopped, letGo);
  if (done.damaged) {
    journal_.setAside("is damaged: " + done.failure);
  } else if (!done.failure.empty()) {
    trouble_.failed(done.failure, done.failure, "it grows until that passes");
  } else {
    trouble_.cleared("the journal " + journal_.file() + " is trimmed again");
  }
  unsaidDropped_ += done.dropped;
  sayDropped(false);
  if (done.clockBehind) {
    behind_.say("behind", "the clock is behind the newest event in the journal " + journal_.file() +
                              ": nothing is removed by age until it catches up");
  } else {
    behind_.clear();
  }
}

void JournalTrimmer::sayDropped(bool atTheEnd) {
  // The first drop at once, then at most one line a minute, and the rest at
  // the end: a cap that forces drops every round is not a line a round.
  const auto now = std::chrono::steady_clock::now();
  if (unsaidDropped_ == 0 || (!atTheEnd && saidDropped_ && now - saidDroppedAt_ < kEvery)) return;
  Diagnostics::Warning("the journal " + journal_.file() + " is full: " + std::to_string(unsaidDropped_) +
                       " oldest event(s) that waited for the broker were dropped");
  unsaidDropped_ = 0;
  saidDropped_ = true;
  saidDroppedAt_ = now;
}
