#pragma once

#include <memory>
#include <string>

#include "EventKeeper.h"
#include "FileLock.h"
#include "Sqlite.h"

// Every event kept on disk, in an SQLite database (write-ahead log, each
// event on disk before it is handed on), with its id and the time it was
// kept: the access log, and the outbox of what the broker does not have yet.
//
// One program writes a journal at a time (a lock on the file); anyone may
// read it meanwhile (--seen, sqlite3). A disk that fills while reading is
// said once; events go on to their sinks all the same.
class Journal : public EventKeeper {
 public:
  // Opens or makes FILE, and writes to it once, so that a journal that
  // cannot be kept (a directory, a read-only place, no SQLite database, a
  // full disk, another program's) is found at start. `pending`: the events
  // kept from now on wait for the broker. Nothing, with *error set ("the
  // journal FILE: reason"), when it cannot be.
  static std::unique_ptr<Journal> open(const std::string& file, bool pending, std::string* error);

  void keep(KeyEvent& event) override;

  // A connection of its own for the consumer's thread: what waits for the
  // broker, read in order and marked when the broker has it.
  std::unique_ptr<PendingEvents> pendingEvents(std::string* error) const;
  // How many events wait for the broker.
  long long waiting();

  const std::string& file() const { return file_; }

 private:
  Journal(std::string file, bool pending) : file_(std::move(file)), pending_(pending) {}
  bool start(std::string* error);

  std::string file_;
  bool pending_;
  FileLock lock_;
  Sqlite::Database db_;
  std::unique_ptr<Sqlite::Statement> insert_;
  bool failing_ = false;  // a failure is said once, until keeping works again
};

// Opens an existing journal to read, beside a program that writes it.
bool OpenJournalToRead(const std::string& file, Sqlite::Database* db, std::string* error);
