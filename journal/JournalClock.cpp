/*
 * Corrects event times for wall-clock jumps when they are read, leaving kept_ms in the events
 * table as it was stamped. NoteClock compares a fresh reading with the one saved under 'clock' in
 * meta and records a disagreement in clock_shifts; FirstYoung and NewestKept add those shifts to
 * the stamps. All state between calls is in the database. The table has to exist first: without it
 * FirstYoung goes by the bare stamps and NewestKept returns 0.
 */
#include "JournalClock.h"

#include <chrono>
#include <sstream>
#include <vector>

#include "BootClock.h"

namespace {

constexpr std::int64_t kJumpMs = 60 * 1000;  // less is drift or a slow look

struct Shift {
  std::int64_t uptoSeq;
  std::int64_t ms;
};

// Oldest first; each shift holds for the events up to its seq, and they add.
std::vector<Shift> Shifts(Sqlite::Database& db) {
  std::vector<Shift> shifts;
  Sqlite::Statement read(db, "SELECT upto_seq, shift_ms FROM clock_shifts ORDER BY upto_seq");
  while (read.ready() && read.step() == SQLITE_ROW) shifts.push_back({read.integer(0), read.integer(1)});
  return shifts;
}

// max() over an empty table still gives one row, holding NULL, so the null check is what yields
// `otherwise` there.
std::int64_t Scalar(Sqlite::Database& db, const char* sql, std::int64_t otherwise) {
  Sqlite::Statement query(db, sql);
  return query.ready() && query.step() == SQLITE_ROW && !query.isNull(0) ? query.integer(0) : otherwise;
}

}  // namespace

const char kClockSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS clock_shifts (upto_seq INTEGER PRIMARY KEY, shift_ms INTEGER NOT NULL);
)sql";

ClockReading ReadClock() {
  ClockReading now;
  now.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  const BootReading boot = ReadBoot();
  now.boot = boot.boot;
  now.upMs = boot.upMs;
  return now;
}

std::int64_t NoteClock(Sqlite::Database& db, const ClockReading& now) {
  std::string error;
  if (!db.exec(kClockSchema, &error)) return 0;
  std::int64_t jump = 0;
  std::int64_t upto = 0;
  Sqlite::Statement last(db, "SELECT value FROM meta WHERE key = 'clock'");
  if (last.ready() && last.step() == SQLITE_ROW && !now.boot.empty()) {
    std::istringstream fields(last.text(0));
    std::string boot;
    std::int64_t upMs = 0;
    std::int64_t wallMs = 0;
    std::int64_t seq = 0;
    if (fields >> boot >> upMs >> wallMs >> seq && boot == now.boot) {
      const std::int64_t upDelta = now.upMs - upMs;
      // With 300,000 ms more since boot and 3,900,000 ms more on the wall, moved is 3,600,000: the
      // clock was put an hour forward. Setting it back gives a negative value.
      const std::int64_t moved = (now.wallMs - wallMs) - upDelta;
      if (moved > kJumpMs || moved < -kJumpMs) {
        jump = moved;
        // The events the clock of before stamped: those up to the last
        // look, and those since whose stamps that clock could have made by
        // now (the new clock's stamps lie beyond the jump).
        Sqlite::Statement before(db, moved > 0 ? "SELECT max(seq) FROM events WHERE seq > ? AND kept_ms <= ?"
                                               : "SELECT max(seq) FROM events WHERE seq > ? AND kept_ms >= ?");
        upto = seq;
        if (before.ready() && before.bind(1, seq).bind(2, moved > 0 ? wallMs + upDelta : wallMs).step() == SQLITE_ROW &&
            !before.isNull(0)) {
          upto = before.integer(0);
        }
      }
    }
  }
  last.reset();
  // With upto 0 no event bears the old clock's stamp, so there is nothing to shift and the jump is
  // not reported. Two jumps with no event between them share an upto_seq, and their shifts are
  // summed in one row.
  if (jump != 0 && upto > 0) {
    Sqlite::Statement add(db,
                          "INSERT INTO clock_shifts (upto_seq, shift_ms) VALUES (?, ?) "
                          "ON CONFLICT (upto_seq) DO UPDATE SET shift_ms = shift_ms + excluded.shift_ms");
    // Leaving before the new look is written keeps the old one, so the next call measures the same
    // jump again.
    if (!add.ready() || add.bind(1, upto).bind(2, jump).step() != SQLITE_DONE) return 0;
  }
  if (now.boot.empty()) return 0;  // no time since boot to compare with
  Sqlite::Statement note(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('clock', ?)");
  // Read back above with >> in this same order, so the fields must stay separated by spaces.
  const std::string value = now.boot + " " + std::to_string(now.upMs) + " " + std::to_string(now.wallMs) + " " +
                            std::to_string(Scalar(db, "SELECT max(seq) FROM events", 0));
  if (note.ready()) note.bind(1, value).step();
  // Shifts for events that are gone are forgotten.
  db.exec("DELETE FROM clock_shifts WHERE upto_seq < (SELECT min(seq) FROM events)", &error);
  return upto > 0 ? jump : 0;
}

std::int64_t FirstYoung(Sqlite::Database& db, std::int64_t cutoffMs) {
  const std::vector<Shift> shifts = Shifts(db);
  std::int64_t shift = 0;
  for (const Shift& each : shifts) shift += each.ms;
  Sqlite::Statement young(db, "SELECT seq FROM events WHERE seq > ? AND seq <= ? AND kept_ms >= ? ORDER BY seq LIMIT 1");
  if (!young.ready()) return 0;  // nothing is old when nothing can be read
  std::int64_t from = 0;
  // Each pass covers the events after `from` up to `upto`, which share one total shift; the last
  // pass takes those after every shift. With shifts of +3,000 up to seq 10 and -500 up to seq 20,
  // the totals are 2,500, then -500, then 0, so a cutoff of 9,000 is compared with stamps as
  // 6,500, 9,500 and 9,000.
  for (std::size_t i = 0; i <= shifts.size(); ++i) {
    const std::int64_t upto = i < shifts.size() ? shifts[i].uptoSeq : INT64_MAX;
    young.bind(1, from).bind(2, upto).bind(3, cutoffMs - shift);
    const bool found = young.step() == SQLITE_ROW;
    const std::int64_t seq = found ? young.integer(0) : 0;
    // SQLite refuses new bindings on a statement that was stepped and not reset; the seq is read
    // out before this.
    young.reset();
    if (found) return seq;
    if (i < shifts.size()) shift -= shifts[i].ms;
    from = upto;
  }
  // On an empty journal this gives 1.
  return Scalar(db, "SELECT max(seq) FROM events", 0) + 1;
}

// The newest event is the one with the highest seq, not the latest stamp, which a clock set back
// could leave on an older event.
std::int64_t NewestKept(Sqlite::Database& db) {
  Sqlite::Statement newest(db,
                           "SELECT kept_ms + coalesce((SELECT sum(shift_ms) FROM clock_shifts WHERE upto_seq >= seq), 0) "
                           "FROM events ORDER BY seq DESC LIMIT 1");
  return newest.ready() && newest.step() == SQLITE_ROW ? newest.integer(0) : 0;
}
