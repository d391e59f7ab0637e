#include "JournalTrimmer.h"

#include <functional>

#include "Diagnostics.h"
#include "Sqlite.h"

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Bytes the journal's rows take: its pages less the free ones.
std::int64_t UsedBytes(const Sqlite::Database& db) {
  Sqlite::Statement used(db,
                         "SELECT (SELECT page_count FROM pragma_page_count()) - "
                         "(SELECT freelist_count FROM pragma_freelist_count()), "
                         "(SELECT page_size FROM pragma_page_size())");
  return used.ready() && used.step() == SQLITE_ROW ? used.integer(0) * used.integer(1) : 0;
}

// Deletes one batch chosen by `which` (a SELECT of seq); the rows removed.
int DeleteBatch(Sqlite::Database& db, const std::string& which, std::int64_t bound,
                int batch = JournalTrimmer::kBatch) {
  Sqlite::Statement remove(db, ("DELETE FROM events WHERE seq IN (" + which + ")").c_str());
  if (!remove.ready()) return 0;
  remove.bind(1, bound).bind(2, std::int64_t{batch});
  if (remove.step() != SQLITE_DONE) return 0;
  return sqlite3_changes(db.get());
}

}  // namespace

void JournalTrimmer::Trim(const std::string& file, std::chrono::hours keep, std::int64_t maxBytes,
                          const std::function<bool()>& stopped) {
  Sqlite::Database db;
  std::string error;
  if (!db.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &error) ||
      !db.exec("PRAGMA busy_timeout = 2000;", &error)) {
    return;
  }
  const std::int64_t before = NowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(keep).count();
  // By age, only what the broker has (or never waited for it).
  while (!stopped() &&
         DeleteBatch(db, "SELECT seq FROM events WHERE pending = 0 AND kept_ms < ? ORDER BY seq LIMIT ?", before) > 0) {
  }
  // By size: the oldest that nobody waits for, then, only if that is not
  // enough, the oldest that wait.
  long long dropped = 0;
  while (!stopped() && UsedBytes(db) > maxBytes) {
    if (DeleteBatch(db, "SELECT seq FROM events WHERE pending = 0 AND seq > ? ORDER BY seq LIMIT ?", 0) > 0) continue;
    // Smaller steps here: no more of them go than the size asks.
    const int gone =
        DeleteBatch(db, "SELECT seq FROM events WHERE pending = 1 AND seq > ? ORDER BY seq LIMIT ?", 0, kBatch / 20);
    if (gone == 0) break;
    dropped += gone;
  }
  if (dropped > 0) {
    Diagnostics::Warning("the journal " + file + " is full: " + std::to_string(dropped) +
                         " oldest event(s) that waited for the broker were dropped");
  }
}

JournalTrimmer::JournalTrimmer(std::string file, std::chrono::hours keep, std::int64_t maxBytes)
    : file_(std::move(file)), keep_(keep), maxBytes_(maxBytes), thread_([this] { run(); }) {}

JournalTrimmer::~JournalTrimmer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void JournalTrimmer::run() {
  const auto stopped = [this] {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ending_;
  };
  for (;;) {
    Trim(file_, keep_, maxBytes_, stopped);
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, kEvery, [this] { return ending_; })) return;
  }
}
