// A power cut at every write, in SQLite's own manner: a file layer (VFS) of
// the test's own records every write, truncation, sync and deletion the
// journal makes (keeping, marking, a trim that moves pages); for each
// write, the files are rebuilt as a power cut just before it would leave
// them, with only what was synced, and every event the journal said it
// kept before that moment (and no trim may remove) must be there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "Journal.h"
#include "JournalTrimmer.h"
#include "TestSystem.h"

namespace {

namespace fs = std::filesystem;

struct Op {
  enum Kind { Write, Truncate, Sync, Delete, Kept } kind;
  std::string file;
  sqlite3_int64 offset = 0;  // or the size, for a truncation
  std::string data;
  std::int64_t keptAs = 0;
};

// What the file layer saw, and whether syncs reach the disk: with them
// dropped, the files are as synchronous=OFF would leave them.
struct Log {
  std::vector<Op> ops;
  bool syncsReachTheDisk = true;
};
Log* log = nullptr;

sqlite3_vfs* Real() {
  return sqlite3_vfs_find("unix");
}

struct LoggedFile {
  sqlite3_file base;
  sqlite3_file* real;
  std::string name;
};

LoggedFile* Of(sqlite3_file* file) {
  return reinterpret_cast<LoggedFile*>(file);
}

const sqlite3_io_methods kMethods = {
    2,
    [](sqlite3_file* f) {
      const int rc = Of(f)->real->pMethods->xClose(Of(f)->real);
      Of(f)->name.~basic_string();
      return rc;
    },
    [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
      return Of(f)->real->pMethods->xRead(Of(f)->real, buffer, amount, offset);
    },
    [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
      const int rc = Of(f)->real->pMethods->xWrite(Of(f)->real, buffer, amount, offset);
      if (rc == SQLITE_OK) {
        log->ops.push_back({Op::Write, Of(f)->name, offset, std::string(static_cast<const char*>(buffer), amount)});
      }
      return rc;
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
      const int rc = Of(f)->real->pMethods->xTruncate(Of(f)->real, size);
      if (rc == SQLITE_OK) log->ops.push_back({Op::Truncate, Of(f)->name, size, {}, 0});
      return rc;
    },
    [](sqlite3_file* f, int flags) {
      if (log->syncsReachTheDisk) log->ops.push_back({Op::Sync, Of(f)->name, 0, {}, 0});
      return Of(f)->real->pMethods->xSync(Of(f)->real, flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return Of(f)->real->pMethods->xFileSize(Of(f)->real, size); },
    [](sqlite3_file* f, int lock) { return Of(f)->real->pMethods->xLock(Of(f)->real, lock); },
    [](sqlite3_file* f, int lock) { return Of(f)->real->pMethods->xUnlock(Of(f)->real, lock); },
    [](sqlite3_file* f, int* out) { return Of(f)->real->pMethods->xCheckReservedLock(Of(f)->real, out); },
    [](sqlite3_file* f, int op, void* arg) {
      // No memory-mapped reads: every byte goes through the calls above.
      if (op == SQLITE_FCNTL_MMAP_SIZE) return SQLITE_NOTFOUND;
      return Of(f)->real->pMethods->xFileControl(Of(f)->real, op, arg);
    },
    [](sqlite3_file* f) { return Of(f)->real->pMethods->xSectorSize(Of(f)->real); },
    [](sqlite3_file* f) { return Of(f)->real->pMethods->xDeviceCharacteristics(Of(f)->real); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** at) {
      return Of(f)->real->pMethods->xShmMap(Of(f)->real, page, size, extend, at);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return Of(f)->real->pMethods->xShmLock(Of(f)->real, offset, n, flags);
    },
    [](sqlite3_file* f) { Of(f)->real->pMethods->xShmBarrier(Of(f)->real); },
    [](sqlite3_file* f, int deleteFlag) { return Of(f)->real->pMethods->xShmUnmap(Of(f)->real, deleteFlag); },
    nullptr,
    nullptr,
};

sqlite3_vfs MakeVfs() {
  sqlite3_vfs vfs{};
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(sizeof(LoggedFile)) + Real()->szOsFile;
  vfs.mxPathname = Real()->mxPathname;
  vfs.zName = "power-cut";
  vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* logged = Of(f);
    logged->base.pMethods = nullptr;
    logged->real = reinterpret_cast<sqlite3_file*>(logged + 1);
    const int rc = Real()->xOpen(Real(), name, logged->real, flags, out);
    if (logged->real->pMethods == nullptr) return rc;
    new (&logged->name) std::string(name ? name : "");
    logged->base.pMethods = &kMethods;
    return rc;
  };
  vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
    log->ops.push_back({Op::Delete, name, 0, {}, 0});
    return Real()->xDelete(Real(), name, syncDir);
  };
  vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
    return Real()->xAccess(Real(), name, flags, out);
  };
  vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
    return Real()->xFullPathname(Real(), name, n, out);
  };
  vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return Real()->xDlOpen(Real(), name); };
  vfs.xDlError = [](sqlite3_vfs*, int n, char* out) { Real()->xDlError(Real(), n, out); };
  vfs.xDlSym = [](sqlite3_vfs*, void* handle, const char* name) { return Real()->xDlSym(Real(), handle, name); };
  vfs.xDlClose = [](sqlite3_vfs*, void* handle) { Real()->xDlClose(Real(), handle); };
  vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return Real()->xRandomness(Real(), n, out); };
  vfs.xSleep = [](sqlite3_vfs*, int us) { return Real()->xSleep(Real(), us); };
  vfs.xCurrentTime = [](sqlite3_vfs*, double* now) { return Real()->xCurrentTime(Real(), now); };
  vfs.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return Real()->xGetLastError(Real(), n, out); };
  vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) { return Real()->xCurrentTimeInt64(Real(), now); };
  return vfs;
}

// The files as a power cut before ops[cut] leaves them: of each file, what
// was synced; a deletion is at once.
std::map<std::string, std::string> AfterACut(const std::vector<Op>& ops, std::size_t cut) {
  std::map<std::string, std::string> disk;
  std::map<std::string, std::vector<const Op*>> unsynced;
  for (std::size_t i = 0; i < cut; ++i) {
    const Op& op = ops[i];
    if (op.kind == Op::Write || op.kind == Op::Truncate) {
      unsynced[op.file].push_back(&op);
    } else if (op.kind == Op::Delete) {
      disk.erase(op.file);
      unsynced.erase(op.file);
    } else if (op.kind == Op::Sync) {
      std::string& bytes = disk[op.file];
      for (const Op* change : unsynced[op.file]) {
        if (change->kind == Op::Truncate) {
          bytes.resize(static_cast<std::size_t>(change->offset));
          continue;
        }
        const auto end = static_cast<std::size_t>(change->offset) + change->data.size();
        if (bytes.size() < end) bytes.resize(end);
        bytes.replace(static_cast<std::size_t>(change->offset), change->data.size(), change->data);
      }
      unsynced.erase(op.file);
    }
  }
  return disk;
}

KeyEvent Key(int n) {
  KeyEvent event = *KeyFromW1Name("01-0000016b8e22");
  event.crcOk = true;
  event.time = KeyEvent::Clock::time_point{std::chrono::milliseconds(1797312031123 + n * 1000LL)};
  event.port = "COM1";
  event.id = "run-" + std::to_string(n);
  return event;
}

constexpr std::int64_t kDelivered = 30;

// Keeps events through the logging layer (and marks and trims some), then
// cuts before every write; the problems found, one line each.
std::vector<std::string> CutAtEveryWrite(bool syncsReachTheDisk, int* cuts = nullptr) {
  const std::string folder = TestSystem::MakeFolder();
  const std::string file = folder + "/journal.db";
  Log seen;
  seen.syncsReachTheDisk = syncsReachTheDisk;
  log = &seen;
  sqlite3_vfs vfs = MakeVfs();
  sqlite3_vfs_register(&vfs, 1);
  {
    std::string error;
    auto journal = Journal::open(file, true, &error);
    EXPECT_TRUE(journal) << error;
    // A small log: checkpoints, and the log's reset and cut, come often.
    journal->limitLog(16 * 4096);
    for (int n = 1; journal && n <= 80; ++n) {
      KeyEvent event = Key(n);
      journal->keep(event);
      if (event.keptAs != 0) seen.ops.push_back({Op::Kept, "", 0, "", event.keptAs});
      if (n == 40) {
        // The broker has the first 30; a trim removes them and gives their
        // pages back (pages move), between two events.
        std::vector<std::int64_t> delivered;
        for (std::int64_t seq = 1; seq <= kDelivered; ++seq) delivered.push_back(seq);
        EXPECT_TRUE(journal->pendingEvents(&error)->delivered(delivered, &error)) << error;
        ClockReading later;
        later.wallMs = 1797312031123 + 400LL * 86400000;
        const TrimRound round = JournalTrimmer::Trim(file, std::chrono::hours(24), 1LL << 30, [] { return false; },
                                                     nullptr, later);
        EXPECT_EQ(round.aged, kDelivered) << round.failure;
      }
    }
  }
  sqlite3_vfs_unregister(&vfs);
  log = nullptr;

  std::vector<std::string> problems;
  std::vector<std::int64_t> kept;
  const std::string cutFile = folder + "/cut.db";
  for (std::size_t cut = 0; cut < seen.ops.size(); ++cut) {
    if (seen.ops[cut].kind == Op::Kept) kept.push_back(seen.ops[cut].keptAs);
    if (seen.ops[cut].kind != Op::Write || kept.empty()) continue;
    if (cuts != nullptr) ++*cuts;
    for (const char* tail : {"", "-wal", "-shm", "-journal"}) fs::remove(cutFile + tail);
    std::ofstream(cutFile, std::ios::binary).flush();
    for (const auto& [name, bytes] : AfterACut(seen.ops, cut)) {
      const std::string tail = name.substr(file.size());
      std::ofstream(cutFile + tail, std::ios::binary) << bytes;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(cutFile.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
    sqlite3_stmt* present = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM events WHERE seq = ?", -1, &present, nullptr);
    for (const std::int64_t seq : kept) {
      if (seq <= kDelivered) continue;  // the trim's to remove
      sqlite3_bind_int64(present, 1, seq);
      if (present == nullptr || sqlite3_step(present) != SQLITE_ROW || sqlite3_column_int64(present, 0) != 1) {
        problems.push_back("cut before write " + std::to_string(cut) + ": event " + std::to_string(seq) +
                           " was said kept and is gone (" + sqlite3_errmsg(db) + ")");
        break;
      }
      sqlite3_reset(present);
    }
    sqlite3_finalize(present);
    sqlite3_close_v2(db);
  }
  fs::remove_all(folder);
  return problems;
}

TEST(JournalCrashTest, APowerCutBeforeAnyWriteLosesNoEventSaidKept) {
  int cuts = 0;
  const auto problems = CutAtEveryWrite(true, &cuts);
  EXPECT_GT(cuts, 120);  // the log's frames and the checkpoints' pages
  EXPECT_TRUE(problems.empty()) << problems.size() << " cuts lost events; the first: " << problems.front();
}

// The same cuts with every sync dropped, as synchronous=OFF would run: the
// test must see the loss, or it shows nothing.
TEST(JournalCrashTest, WithoutSyncsTheCutsLoseEventsSaidKept) {
  EXPECT_FALSE(CutAtEveryWrite(false).empty());
}

}  // namespace
