#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "Diagnostics.h"
#include "EventRecord.h"
#include "FileStamp.h"
#include "JournalClock.h"
#include "JournalLog.h"
#include "JournalSchema.h"
#include "NamedFile.h"
#include "PrivateFile.h"

namespace {

std::int64_t Milliseconds(KeyEvent::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// A name that is no regular file is refused before SQLite opens it: a FIFO
// would hold the open for good.
bool CheckKind(const std::string& file, std::string* error) {
  std::string why;
  const NamedFile::Kind kind = NamedFile::KindOf(file, &why);
  if (kind == NamedFile::Kind::Missing || kind == NamedFile::Kind::Regular) return true;
  *error = "the journal " + file + ": " + NamedFile::NotRegular(kind);
  return false;
}

class JournalPending : public PendingEvents {
 public:
  JournalPending() = default;
  // Marks need no sync of their own: one lost to a power cut only sends
  // its event again at the next start (QoS 1 allows a repeat), and the
  // keeper's next synced commit puts them on disk with it, as the
  // write-ahead log is one file written in order.
  bool open(const std::string& file, std::string* error) {
    if (!db_.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error) ||
        !db_.exec("PRAGMA busy_timeout = 2000; PRAGMA synchronous = NORMAL;", error)) {
      return false;
    }
    after_ = std::make_unique<Sqlite::Statement>(
        db_, "SELECT seq, port, record FROM events WHERE pending = 1 AND seq > ? ORDER BY seq LIMIT ?");
    done_ = std::make_unique<Sqlite::Statement>(db_, "UPDATE events SET pending = 0 WHERE seq = ?");
    return after_->ready() && done_->ready();
  }

  bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string* error) override {
    after_->bind(1, keptAs).bind(2, static_cast<std::int64_t>(max));
    int rc = SQLITE_ROW;
    while ((rc = after_->step()) == SQLITE_ROW) found->push_back({after_->integer(0), after_->text(1), after_->text(2)});
    after_->reset();
    if (rc == SQLITE_DONE) return true;
    *error = Why();
    return false;
  }

  // All in one transaction: one sync for a window of acknowledgements.
  bool delivered(const std::vector<std::int64_t>& keptAs, std::string* error) override {
    if (keptAs.empty()) return true;
    if (!db_.exec("BEGIN IMMEDIATE", error)) {
      *error = Why();
      return false;
    }
    for (const std::int64_t seq : keptAs) {
      done_->bind(1, seq);
      const int rc = done_->step();
      done_->reset();
      if (rc != SQLITE_DONE) return Undo(error);
    }
    return db_.exec("COMMIT", error) || Undo(error);
  }

 private:
  // SQLite's words for its last failure, with the system's (a full disk,
  // an input/output error) where it has them.
  std::string Why() const {
    std::string why = db_.error();
    if (const int e = sqlite3_system_errno(db_.get()); e != 0) why += std::string(" (") + std::strerror(e) + ")";
    return why;
  }
  // Ends a transaction that failed, once: the first failure is the reason.
  bool Undo(std::string* error) {
    *error = Why();
    if (sqlite3_get_autocommit(db_.get()) == 0) {
      std::string ignored;
      db_.exec("ROLLBACK", &ignored);
    }
    return false;
  }

  Sqlite::Database db_;
  std::unique_ptr<Sqlite::Statement> after_;
  std::unique_ptr<Sqlite::Statement> done_;
};

// SQLite's quick check: what it found wrong, or nothing when the file is
// sound. A file that is no database at all, or that cannot be read now,
// shows at the next step with its own reason.
std::optional<std::string> Damage(Sqlite::Database& db) {
  Sqlite::Statement check(db, "PRAGMA quick_check(1)");
  if (check.ready() && check.step() == SQLITE_ROW) {
    const std::string found = check.text(0);
    if (found == "ok") return std::nullopt;
    return found.substr(0, found.find('\n'));
  }
  if ((sqlite3_extended_errcode(db.get()) & 0xff) == SQLITE_CORRUPT) return SqliteReason(db.get());
  return std::nullopt;
}

}  // namespace

std::string DamagedJournal(const std::string& file, const std::string& reason) {
  return "the journal " + file + " is damaged (" + Diagnostics::Excerpt(reason, 120) + "); move it away (mv " + file +
         " " + file + ".damaged) and start again with a new one";
}

std::unique_ptr<Journal> Journal::open(const std::string& file, bool pending, std::string* error, JournalFault* fault) {
  JournalFault ignored = JournalFault::Lasting;
  if (fault == nullptr) fault = &ignored;
  *fault = JournalFault::Lasting;
  if (!CheckKind(file, error)) return nullptr;
  std::unique_ptr<Journal> journal(new Journal(file, pending));
  if (!journal->start(error, fault)) return nullptr;
  return journal;
}

bool Journal::start(std::string* error, JournalFault* fault) {
  std::string why;
  const auto fail = [&](const std::string& reason) {
    *error = "the journal " + file_ + ": " + reason;
    return false;
  };
  // What SQLite's last failure was: a full disk is said as one, whatever
  // SQLite's own words ("disk I/O error" where the log's index cannot
  // grow), and passes by itself.
  const auto failSqlite = [&](const std::string& words) {
    *fault = FaultOf(db_.get());
    if (IsFull(db_.get())) {
      return fail("the disk is full (ENOSPC: " + std::string(std::strerror(ENOSPC)) + "; " + SqliteReason(db_.get()) +
                  "): make room, and it starts again (under its unit, by itself)");
    }
    return fail(words);
  };
  // Private whatever the umask: a new journal is made here, 0600, and
  // SQLite gives its -wal and -shm the main file's mode. One that exists
  // keeps the mode its owner gave it.
  switch (MakePrivateFile(file_, &why)) {
    case PrivateFileOutcome::Made:
      break;
    case PrivateFileOutcome::Full:
      *fault = JournalFault::Passing;
      return fail("the disk is full (" + why + "): make room, and it starts again (under its unit, by itself)");
    case PrivateFileOutcome::Failed:
      return fail(why);
  }
  // SQLite opens its companions with the main file and names neither when
  // one is another user's: said here, with the file at fault.
  for (const char* companion : {"-wal", "-shm"}) {
    if (const std::string path = file_ + companion; ExistsUnwritable(path, &why)) {
      return fail(path + " cannot be written (" + why + "): another user's?");
    }
  }
  // A write-ahead log left beside it must be its own before SQLite applies it.
  if (const std::string foreign = ForeignLog(file_); !foreign.empty()) return fail(foreign);
  if (!db_.open(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &why)) return failSqlite(why);
  switch (lock_.take(file_, &why)) {
    case FileLockOutcome::Taken:
      break;
    case FileLockOutcome::HeldByAnother:
      *fault = JournalFault::Passing;
      return fail("in use by another kestrova-read");
    case FileLockOutcome::Failed:
      return fail(why);
  }
  const FileStamp opened = StampOf(file_);
  if (opened.size < 0) return fail(std::strerror(errno));
  device_ = opened.device;
  inode_ = opened.inode;
  // A damaged file is found before anything is written to it.
  if (const auto damage = Damage(db_)) {
    *error = DamagedJournal(file_, *damage);
    return false;
  }
  // WAL: readers beside the writer, and a power cut at any byte loses no
  // committed event. FULL: each event is on disk when keep() returns.
  // INCREMENTAL (taken by a new file only): the trimmer gives the pages it
  // frees back to the disk, so that the file shrinks to its cap.
  if (!db_.exec("PRAGMA busy_timeout = 2000; PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; "
                "PRAGMA synchronous = FULL;",
                &why) ||
      !MakeSchema(db_, &why) || !db_.exec(kClockSchema, &why)) {
    return failSqlite(why);
  }
  // Its identity and its mark (JournalLog.h), before anything else is
  // written.
  if (!NameJournal(db_, &why)) return failSqlite(why);
  // One write now, so that a read-only place or a full disk shows at start.
  Sqlite::Statement stamp(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('opened', strftime('%Y-%m-%dT%H:%M:%fZ'))");
  if (!stamp.ready() || stamp.step() != SQLITE_DONE) return failSqlite(SqliteReason(db_.get()));
  // Its write-ahead log stands from that write until the last connection
  // closes: watched as the main file is, since the events kept since the
  // last checkpoint are there alone.
  if (const FileStamp log = StampOf(file_ + "-wal"); log.size >= 0) {
    logDevice_ = log.device;
    logInode_ = log.inode;
  }
  insert_ = std::make_unique<Sqlite::Statement>(
      db_,
      "INSERT INTO events (id, kept_ms, time_ms, event, port, w1, type, crc_ok, record, pending, access, reason) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert_->ready()) return fail(db_.error());
  return true;
}

void Journal::keep(KeyEvent& event) {
  if (setAside_.load()) return;
  // A file deleted or replaced under us takes no more than a second of
  // events with it; the trimmer looks too, while no events come.
  if (const auto now = ticks_(); now - lookedAt_ >= std::chrono::seconds(1)) {
    lookedAt_ = now;
    if (std::string why; !stillThere(&why)) {
      setAside(why + " under the reader");
      return;
    }
  }
  // The record, made once, gives every column.
  const RecordColumns record = RecordColumnsOf(event);
  insert_->bind(1, event.id)
      .bind(2, Milliseconds(KeyEvent::Clock::now()))
      .bind(3, Milliseconds(event.time))
      .bind(4, record.event)
      .bind(5, event.port)
      .bind(6, record.w1)
      .bind(7, record.type)
      .bind(8, std::int64_t{event.crcOk})
      .bind(9, record.json)
      .bind(10, std::int64_t{pending_})
      .bind(11, record.access)
      .bind(12, record.reason);
  ++keeping_;
  const int rc = insert_->step();
  --keeping_;
  if (rc == SQLITE_DONE) {
    event.keptAs = sqlite3_last_insert_rowid(db_.get());
    insert_->reset();
    keepTrouble_.cleared("the journal " + file_ + " keeps events again");
    grown_ += static_cast<std::int64_t>(record.json.size());
    if (grew_ && grown_ >= growth_) {
      grown_ = 0;
      grew_();
    }
    return;
  }
  if (IsDamage(sqlite3_extended_errcode(db_.get()))) {
    setAside("is damaged: " + SqliteReason(db_.get()));
  } else {
    keepTrouble_.failed(db_.get(), "reading goes on without it");
  }
  insert_->reset();
}

void Journal::setAside(const std::string& why) {
  if (setAside_.exchange(true)) return;
  Diagnostics::Warning("the journal " + file_ + " " + why +
                       "; events go on without it until the next start");
}

bool Journal::stillThere(std::string* why) const {
  const FileStamp now = StampOf(file_);
  if (now.size < 0) {
    *why = std::string("was deleted (") + std::strerror(errno) + ")";
    return false;
  }
  if (now.device != device_ || now.inode != inode_) {
    *why = "was replaced by another file";
    return false;
  }
  if (logInode_ == 0) return true;
  const std::string log = file_ + "-wal";
  const FileStamp logNow = StampOf(log);
  if (logNow.size < 0) {
    *why = "lost its write-ahead log " + log + " (deleted: " + std::strerror(errno) + ")";
    return false;
  }
  if (logNow.device != logDevice_ || logNow.inode != logInode_) {
    *why = "lost its write-ahead log " + log + " (replaced by another file)";
    return false;
  }
  return true;
}

void Journal::limitLog(std::int64_t bytes) {
  LimitLog(db_, bytes);
}

void LimitLog(Sqlite::Database& db, std::int64_t bytes) {
  const std::int64_t pages = std::max<std::int64_t>(16, std::min<std::int64_t>(1000, bytes / 4096));
  const std::string limits = "PRAGMA wal_autocheckpoint = " + std::to_string(pages) +
                             "; PRAGMA journal_size_limit = " + std::to_string(bytes) + ";";
  std::string error;
  db.exec(limits.c_str(), &error);
}

std::unique_ptr<PendingEvents> Journal::pendingEvents(std::string* error) const {
  auto pending = std::make_unique<JournalPending>();
  if (!pending->open(file_, error)) return nullptr;
  return pending;
}

long long Journal::waiting() {
  Sqlite::Statement count(db_, "SELECT count(*) FROM events WHERE pending = 1");
  return count.ready() && count.step() == SQLITE_ROW ? count.integer(0) : 0;
}
