#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "EventKeeper.h"
#include "FileLock.h"
#include "JournalTrouble.h"
#include "Sqlite.h"

// Every event kept on disk, in an SQLite database (write-ahead log, each
// event on disk before it is handed on), with its id and the time it was
// kept: the access log, and the outbox of what the broker does not have yet.
//
// One program writes a journal at a time (a lock on the file); anyone may
// read it meanwhile (--seen, sqlite3). A failure (a full disk) is said
// once with its real reason; events go on to their sinks all the same, not
// kept (keptAs 0). A file found damaged, deleted or replaced is set aside:
// from then on events go on in memory alone, until the next start.
class Journal : public EventKeeper {
 public:
  // Opens or makes FILE, and writes to it once, so that a journal that
  // cannot be kept (a directory, a read-only place, no SQLite database, a
  // full disk, another program's, a damaged file) is found at start.
  // `pending`: the events kept from now on wait for the broker. Nothing,
  // with *error set ("the journal FILE: reason"), when it cannot be; and
  // *fault, when given, says whether the cause passes by itself (a full
  // disk, the file held by another writer) or a person must mend it.
  static std::unique_ptr<Journal> open(const std::string& file, bool pending, std::string* error,
                                       JournalFault* fault = nullptr);

  void keep(KeyEvent& event) override;

  // A connection of its own for the consumer's thread: what waits for the
  // broker, read in order and marked when the broker has it.
  std::unique_ptr<PendingEvents> pendingEvents(std::string* error) const;
  // How many events wait for the broker.
  long long waiting();

  const std::string& file() const { return file_; }

  // For the journal's upkeep (JournalTrimmer), from its own thread.
  // Stops writing to the file for good, saying `why` once: "is damaged:
  // ...", "was deleted or replaced ...".
  void setAside(const std::string& why);
  bool setAside() const { return setAside_.load(); }
  // An event is being kept right now: upkeep lets it go first.
  bool keeping() const { return keeping_.load() > 0; }
  // Whether FILE still names the file opened at start, and FILE-wal its
  // write-ahead log.
  bool stillThere(std::string* why) const;
  // Calls `grew` (on the keeping thread) after each `every` bytes of
  // records kept; set before reading starts.
  void onGrowth(std::int64_t every, std::function<void()> grew) {
    growth_ = every;
    grew_ = std::move(grew);
  }
  // Keeps the write-ahead log within `bytes` between checkpoints; before
  // reading starts.
  void limitLog(std::int64_t bytes);
  // The clock that paces the look at the file's name (tests turn it on).
  using Ticks = std::function<std::chrono::steady_clock::time_point()>;
  void setTicks(Ticks ticks) { ticks_ = std::move(ticks); }

 private:
  Journal(std::string file, bool pending)
      : file_(std::move(file)), pending_(pending), keepTrouble_("the journal " + file_ + " cannot keep events") {}
  bool start(std::string* error, JournalFault* fault);

  std::string file_;
  bool pending_;
  FileLock lock_;
  Sqlite::Database db_;
  std::unique_ptr<Sqlite::Statement> insert_;
  TroubleReport keepTrouble_;
  std::atomic<bool> setAside_{false};
  std::atomic<int> keeping_{0};
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  unsigned long long logDevice_ = 0;  // FILE-wal's, as it was after the first write; 0 when none
  unsigned long long logInode_ = 0;
  std::function<void()> grew_;
  std::int64_t growth_ = 0;
  std::int64_t grown_ = 0;  // bytes kept since grew_ was last called
  Ticks ticks_ = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::time_point lookedAt_;  // at the file's name, last
};

// Checkpoints a connection's write-ahead log when it reaches about `bytes`,
// and cuts it back to that size after each checkpoint.
void LimitLog(Sqlite::Database& db, std::int64_t bytes);

// The one line that refuses a damaged journal at start.
std::string DamagedJournal(const std::string& file, const std::string& reason);
