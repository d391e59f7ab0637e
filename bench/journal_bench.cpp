// The journal's costs: keeping one event (synced to disk, as shipped),
// --seen over a million events, and a start over a million (quick check). `journal_bench --make FILE N` instead makes
// a journal of N events that wait for the broker, for measuring the replay
// (bench/measure_journal.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <random>

#include "EventIds.h"
#include "EventRecord.h"
#include "Journal.h"
#include "SeenKeys.h"

namespace {

namespace fs = std::filesystem;

// A folder on the disk the build is on, not in memory.
std::string Folder() {
  const auto folder = fs::current_path() / ("journal-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder.string();
}

KeyEvent Event(int n, EventIds& ids) {
  KeyEvent event = *KeyFromW1Name(n % 2 ? "01-0000016b8e22" : "0c-000000a1b2c3");
  event.serial[5] = static_cast<std::uint8_t>(n % 200);
  event.time = KeyEvent::Clock::now();
  event.port = "COM1";
  event.device = "/dev/pts/7";
  event.name = "Front door";
  event.id = ids.next();
  return event;
}

// Keeping one event: the median and the worst of many, each a synced
// transaction.
void BM_KeepOneEvent(benchmark::State& state) {
  const std::string folder = Folder();
  std::string error;
  auto journal = Journal::open(folder + "/journal.db", true, &error);
  if (!journal) {
    state.SkipWithError(error.c_str());
    return;
  }
  EventIds ids;
  std::vector<double> took;
  int n = 0;
  for (auto _ : state) {
    KeyEvent event = Event(++n, ids);
    const auto start = std::chrono::steady_clock::now();
    journal->keep(event);
    took.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(took.begin(), took.end());
  state.counters["median_us"] = took[took.size() / 2];
  state.counters["worst_us"] = took.back();
  journal.reset();
  fs::remove_all(folder);
}
BENCHMARK(BM_KeepOneEvent)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The yardstick beside it: one record appended to a file on the same disk
// and one fdatasync(), the least a write that survives a power cut costs;
// back to back, and after a pause of up to 400 ms as keys come to a door
// (read_latency_bench's pace), where a disk may have gone idle.
void OneFdatasync(benchmark::State& state, bool pauses) {
  const std::string folder = Folder();
  const int fd = ::open((folder + "/sync").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::string record(300, 'x');
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pause(0, 400);
  std::vector<double> took;
  for (auto _ : state) {
    if (pauses) std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto start = std::chrono::steady_clock::now();
    if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()) || ::fdatasync(fd) != 0) {
      state.SkipWithError(std::strerror(errno));
      break;
    }
    took.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  if (!took.empty()) {
    std::sort(took.begin(), took.end());
    state.counters["median_us"] = took[took.size() / 2];
    state.counters["worst_us"] = took.back();
  }
  fs::remove_all(folder);
}
void BM_OneFdatasync(benchmark::State& state) { OneFdatasync(state, false); }
void BM_OneFdatasyncAfterAPause(benchmark::State& state) { OneFdatasync(state, true); }
BENCHMARK(BM_OneFdatasync)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneFdatasyncAfterAPause)->Iterations(24)->Unit(benchmark::kMicrosecond);

// Writes N events in one transaction: a journal to measure, made fast.
bool Make(const std::string& file, int count, bool pending) {
  std::string error;
  auto journal = Journal::open(file, pending, &error);
  if (!journal) {
    std::cerr << error << "\n";
    return false;
  }
  journal.reset();
  Sqlite::Database db;
  if (!db.open(file, SQLITE_OPEN_READWRITE, &error) || !db.exec("BEGIN", &error)) return false;
  Sqlite::Statement insert(db,
                           "INSERT INTO events (id, kept_ms, time_ms, event, port, w1, type, crc_ok, record, pending) "
                           "VALUES (?, ?, ?, 'touch', 'COM1', ?, 'DS1990', 1, ?, ?)");
  EventIds ids;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               KeyEvent::Clock::now().time_since_epoch())
                               .count();
  for (int n = 0; n < count; ++n) {
    const KeyEvent event = Event(n, ids);
    insert.bind(1, event.id).bind(2, now).bind(3, now - (count - n) * 1000LL).bind(4, W1Name(event));
    insert.bind(5, EventJson(event)).bind(6, std::int64_t{pending});
    if (insert.step() != SQLITE_DONE) return false;
    insert.reset();
  }
  return db.exec("COMMIT", &error);
}

void BM_SeenOverAMillionEvents(benchmark::State& state) {
  const std::string folder = Folder();
  const std::string file = folder + "/journal.db";
  if (!Make(file, 1000000, false)) {
    state.SkipWithError("cannot make the journal");
    return;
  }
  std::size_t keys = 0;
  for (auto _ : state) {
    std::string error;
    const auto seen = ReadSeenKeys(file, 0, &error);
    keys = seen ? seen->size() : 0;
  }
  state.counters["keys"] = static_cast<double>(keys);
  fs::remove_all(folder);
}
BENCHMARK(BM_SeenOverAMillionEvents)->Iterations(5)->Unit(benchmark::kMillisecond);

// A start over a million waiting events: the open, with SQLite's quick
// check of the whole file, beside the quick check alone.
void BM_StartOverAMillionEvents(benchmark::State& state) {
  const std::string folder = Folder();
  const std::string file = folder + "/journal.db";
  if (!Make(file, 1000000, true)) {
    state.SkipWithError("cannot make the journal");
    return;
  }
  const bool checkAlone = state.range(0) == 1;
  for (auto _ : state) {
    std::string error;
    if (checkAlone) {
      Sqlite::Database db;
      if (!db.open(file, SQLITE_OPEN_READONLY, &error) || !db.exec("PRAGMA quick_check(1)", &error)) {
        state.SkipWithError(error.c_str());
        break;
      }
    } else if (!Journal::open(file, true, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
  state.SetLabel(checkAlone ? "quick check alone" : "Journal::open");
  fs::remove_all(folder);
}
BENCHMARK(BM_StartOverAMillionEvents)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
    return Make(argv[2], std::atoi(argv[3]), true) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
