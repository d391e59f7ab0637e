#!/usr/bin/env bash
# The journal at its edges, against the real programs: a disk that fills, a
# write-ahead log cut at random offsets, a damaged page, a trim of 100,000
# waiting events while keys arrive, and a clock set back and forward. Each
# case checks what was said and the exit code; stop times are printed.
# Usage: faults_journal_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
SIM_PID=
READER_PID=
MOUNTED=
# The simulator may sit in a write nobody reads: it is killed, not asked.
cleanup() {
  [[ -n $READER_PID ]] && kill -KILL "$READER_PID" 2>/dev/null
  [[ -n $SIM_PID ]] && kill -KILL "$SIM_PID" 2>/dev/null
  wait 2>/dev/null
  [[ -n $MOUNTED ]] && umount -l "$MOUNTED"
  stop_all
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/support/sim.sh"

NOBROKER=$(free_port)  # nothing listens there: every event waits

# Stops the reader with SIGTERM, prints the time it took, and sets RC; a
# stop that takes more than 5 s fails the case.
stop_reader() {
  local start=$(date +%s%N) i
  kill -TERM "$READER_PID"
  for i in $(seq 500); do kill -0 "$READER_PID" 2>/dev/null || break; sleep 0.01; done
  if kill -0 "$READER_PID" 2>/dev/null; then
    fail "$1: the reader still ran 5 s after SIGTERM"
    kill -KILL "$READER_PID"
  fi
  wait "$READER_PID"
  RC=$?
  READER_PID=
  echo "   stop: $((($(date +%s%N) - start) / 1000000)) ms"
}

# Touches in the journal, read as --seen reads them.
touches() {
  "$READ" --journal "$1" --seen --format json | python3 -c 'import json,sys; print(sum(json.loads(l)["touches"] for l in sys.stdin))'
}

start_sim --interval 20 --repeat 01-0000016B8E22 0C-000000A1B2C3

echo "-- a disk that fills"
# Kept for the record alone (no broker): every event still goes on to
# standard output, the failure is said once with its reason, the exit is 0.
# (What a broker gets of events not kept is the publisher's to count.)
SMALL=$WORK/small
mkdir -p "$SMALL"
if mount -t tmpfs -o size=1m tmpfs "$SMALL" 2>"$WORK/mount.err"; then
  MOUNTED=$SMALL
  "$READ" --com1 "$WORK/tty" --format json --journal "$SMALL/j.db" >"$WORK/full.out" 2>"$WORK/full.err" &
  READER_PID=$!
  await_text "$WORK/full.err" "cannot keep events" || fail "a full disk was not said: $(cat "$WORK/full.err")"
  # Reading goes on, to standard output, once the disk is full.
  read_then=$(wc -l <"$WORK/full.out")
  await_lines "$WORK/full.out" $((read_then + 300)) || fail "reading stopped on a full disk"
  stop_reader "a full disk"
  said=$(grep -c "cannot keep events" "$WORK/full.err")
  [[ $said -eq 1 ]] || fail "a full disk said $said times: $(head -5 "$WORK/full.err")"
  grep -qF "cannot keep events: database or disk is full (SQLite 13); reading goes on without it" "$WORK/full.err" ||
    fail "the full disk's reason: $(grep 'cannot keep' "$WORK/full.err")"
  (($(wc -l <"$WORK/full.err") <= 3)) || fail "a full disk: $(wc -l <"$WORK/full.err") lines: $(head -5 "$WORK/full.err")"
  [[ $RC -eq 0 ]] || fail "a full disk: exit $RC"
  echo "   $(wc -l <"$WORK/full.out") read, $(sqlite3 "$SMALL/j.db" 'SELECT count(*) FROM events') kept"
  umount -l "$SMALL"
  MOUNTED=
else
  echo "   SKIP: no tmpfs to fill here ($(cat "$WORK/mount.err"))"
fi

echo "-- a write-ahead log cut at random offsets"
( exec "$READ" --com1 "$WORK/tty" --format json --journal "$WORK/cut.db" >"$WORK/cut.out" 2>"$WORK/cut.err" ) &
READER_PID=$!
await_lines "$WORK/cut.out" 300 || fail "no events to cut: $(cat "$WORK/cut.err")"
{ kill -KILL "$READER_PID"; wait "$READER_PID"; } 2>/dev/null
READER_PID=
written=$(wc -l <"$WORK/cut.out")
walsize=$(stat -c %s "$WORK/cut.db-wal")
for round in 1 2 3 4 5 6; do
  mkdir -p "$WORK/try"
  cp "$WORK/cut.db" "$WORK/try/j.db"
  cp "$WORK/cut.db-wal" "$WORK/try/j.db-wal"
  truncate -s $((RANDOM * 32768 % (walsize + 1))) "$WORK/try/j.db-wal"
  n=$(touches "$WORK/try/j.db")
  # An event is kept before it is handed on: the kill may fall between the
  # two, so the journal can hold one more than standard output shows.
  [[ $n =~ ^[0-9]+$ && $n -le $((written + 1)) ]] || fail "cut $round: --seen found '$n' of $written (+1)"
  "$READ" --com1 "$WORK/tty" --journal "$WORK/try/j.db" --count 1 >/dev/null 2>"$WORK/try.err"
  rc=$?
  [[ $rc -eq 0 ]] || fail "cut $round: the reader ended with $rc: $(cat "$WORK/try.err")"
  rm -rf "$WORK/try"
done

echo "-- a journal with a damaged page"
cp "$WORK/cut.db" "$WORK/damaged.db"
cp "$WORK/cut.db-wal" "$WORK/damaged.db-wal"
sqlite3 "$WORK/damaged.db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
pages=$(($(stat -c %s "$WORK/damaged.db") / 4096))
head -c 50 /dev/urandom | dd of="$WORK/damaged.db" bs=1 seek=$((4096 * (pages / 2))) conv=notrunc status=none
err=$("$READ" --com1 "$WORK/tty" --journal "$WORK/damaged.db" --count 1 2>&1 >/dev/null)
rc=$?
[[ $rc -eq 2 ]] || fail "a damaged journal: exit $rc"
[[ $(wc -l <<<"$err") -eq 1 && $err == "kestrova-read: the journal $WORK/damaged.db is damaged ("*"); move it away (mv $WORK/damaged.db $WORK/damaged.db.damaged) and start again with a new one" ]] ||
  fail "a damaged journal said: $err"

echo "-- a journal deleted under a running reader"
"$READ" --com1 "$WORK/tty" --format json --journal "$WORK/gone.db" >"$WORK/gone.out" 2>"$WORK/gone.err" &
READER_PID=$!
await_lines "$WORK/gone.out" 10 || fail "no events before the deletion"
rm "$WORK/gone.db"
await_text "$WORK/gone.err" "the journal $WORK/gone.db was deleted \\(No such file or directory\\) under the reader; events go on without it until the next start" ||
  fail "a deleted journal was not said: $(cat "$WORK/gone.err")"
# Reading goes on, and a second reader may make a new journal there.
read_then=$(wc -l <"$WORK/gone.out")
await_lines "$WORK/gone.out" $((read_then + 20)) || fail "reading stopped with the journal gone"
"$READ" --com1 /nonexistent --journal "$WORK/gone.db" --count 1 >/dev/null 2>"$WORK/gone2.err"
rc=$?
grep -q "in use" "$WORK/gone2.err" && fail "the new journal was refused: $(cat "$WORK/gone2.err")"
stop_reader "a deleted journal"
[[ $RC -eq 0 ]] || fail "a deleted journal: exit $RC"
(($(grep -c "gone.db" "$WORK/gone.err") == 1)) || fail "a deleted journal: $(cat "$WORK/gone.err")"

echo "-- a trim of 100,000 waiting events while keys arrive"
"$READ" --com1 "$WORK/tty" --journal "$WORK/big.db" --count 1 >/dev/null 2>&1
sqlite3 "$WORK/big.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
  INSERT INTO events (id, kept_ms, time_ms, event, port, w1, type, crc_ok, record, pending)
  SELECT 'old-' || i, strftime('%s') * 1000, strftime('%s') * 1000, 'touch', 'COM1', '01-0000016b8e22', 'DS1990', 1,
         printf('{\"id\":\"old-%d\",\"pad\":\"%0300d\"}', i, i), 1 FROM n"
sqlite3 "$WORK/big.db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
cp "$WORK/big.db" "$WORK/big.before.db"
before=$(stat -c %s "$WORK/big.db")
"$READ" --com1 "$WORK/tty" --format json --journal "$WORK/big.db" --journal-size 5 \
  --mqtt "mqtt://127.0.0.1:$NOBROKER" >"$WORK/big.out" 2>"$WORK/big.err" &
READER_PID=$!
await_text "$WORK/big.err" "were dropped" || fail "the trim said nothing: $(cat "$WORK/big.err")"
await_lines "$WORK/big.out" 200 || fail "reading stalled during the trim"
stop_reader "a trim"
grep -q "locked" "$WORK/big.err" && fail "events were not kept: $(grep locked "$WORK/big.err" | head -3)"
grep -q "cannot keep" "$WORK/big.err" && fail "events were not kept: $(grep 'cannot keep' "$WORK/big.err" | head -3)"
# Every event read was kept: its id is in the journal.
python3 - "$WORK/big.out" "$WORK/big.db" <<'PY' || fail "events read during the trim are missing from the journal"
import json, sqlite3, sys
ids = [json.loads(line)["id"] for line in open(sys.argv[1])]
db = sqlite3.connect(f"file:{sys.argv[2]}?mode=ro", uri=True)
kept = {row[0] for row in db.execute("SELECT id FROM events")}
missing = [i for i in ids if i not in kept]
print(f"   {len(ids)} read, {len(missing)} not in the journal", file=sys.stderr)
sys.exit(1 if missing else 0)
PY
after=$(($(stat -c %s "$WORK/big.db") + $(stat -c %s "$WORK/big.db-wal" 2>/dev/null || echo 0)))
echo "   files: $((before >> 20)) MB before, $((after >> 20)) MB after; said: $(grep -o '[0-9]* oldest event(s)[^;]*' "$WORK/big.err" | head -1)"
((after <= 7 << 20)) || fail "the files hold $after bytes with --journal-size 5"
[[ $RC -eq 0 ]] || fail "a trim: exit $RC: $(tail -3 "$WORK/big.err")"

echo "-- a stop in the middle of that trim"
# No broker this time: the stop's time is the trim's own.
cp "$WORK/big.before.db" "$WORK/big.db"
rm -f "$WORK/big.db-wal" "$WORK/big.db-shm"
"$READ" --com1 "$WORK/tty" --format json --journal "$WORK/big.db" --journal-size 5 >"$WORK/big.out" 2>"$WORK/big.err" &
READER_PID=$!
await_lines "$WORK/big.out" 10 || fail "no events at the start of a trim"
grep -q "were dropped" "$WORK/big.err" && echo "   (the trim was over before the stop)"
stop_reader "a stop in a trim"
[[ $RC -eq 0 ]] || fail "a stop in a trim: exit $RC: $(tail -3 "$WORK/big.err")"

echo "-- the clock set back, then forward"
# A control first: events 400 days old by the clock go at the next start.
faketime -f "-400d" "$READ" --com1 "$WORK/tty" --journal "$WORK/old.db" --count 5 >/dev/null 2>&1
sqlite3 "$WORK/old.db" "DELETE FROM meta WHERE key = 'clock'"
"$READ" --com1 "$WORK/tty" --journal "$WORK/old.db" --count 1 --journal-keep 90 >/dev/null 2>&1
[[ $(touches "$WORK/old.db") -eq 1 ]] || fail "events 400 days old were not removed: $(touches "$WORK/old.db")"
# Kept while the clock was 400 days behind on this boot: they stay.
faketime -f "-400d" "$READ" --com1 "$WORK/tty" --journal "$WORK/clock.db" --count 5 >/dev/null 2>"$WORK/clock.err"
rc=$?
[[ $rc -eq 0 ]] || fail "clock 400 days behind: exit $rc: $(cat "$WORK/clock.err")"
"$READ" --com1 "$WORK/tty" --journal "$WORK/clock.db" --count 1 --journal-keep 90 >/dev/null 2>"$WORK/clock.err"
rc=$?
[[ $rc -eq 0 ]] || fail "clock put right: exit $rc: $(cat "$WORK/clock.err")"
[[ $(touches "$WORK/clock.db") -eq 6 ]] || fail "clock put right: $(touches "$WORK/clock.db") of 6 touches left"
# The clock 400 days ahead: nothing kept before looks old.
faketime -f "+400d" "$READ" --com1 "$WORK/tty" --journal "$WORK/clock.db" --count 1 --journal-keep 90 >/dev/null 2>"$WORK/clock.err"
rc=$?
[[ $rc -eq 0 ]] || fail "clock 400 days ahead: exit $rc: $(cat "$WORK/clock.err")"
[[ $(touches "$WORK/clock.db") -eq 7 ]] || fail "clock 400 days ahead: $(touches "$WORK/clock.db") of 7 touches left"
# Put right again: the event kept 400 days ahead ages from now, and
# nothing goes.
"$READ" --com1 "$WORK/tty" --journal "$WORK/clock.db" --count 1 --journal-keep 90 >/dev/null 2>"$WORK/clock.err"
rc=$?
[[ $rc -eq 0 ]] || fail "clock put back: exit $rc: $(cat "$WORK/clock.err")"
grep -q "the clock is behind" "$WORK/clock.err" && fail "clock put back: $(cat "$WORK/clock.err")"
[[ $(touches "$WORK/clock.db") -eq 8 ]] || fail "clock put back: $(touches "$WORK/clock.db") of 8 touches left"
# Every event now ages from when it was truly kept: none is in the future.
future=$(sqlite3 "$WORK/clock.db" "SELECT count(*) FROM events WHERE kept_ms + coalesce((SELECT sum(shift_ms)
  FROM clock_shifts WHERE upto_seq >= seq), 0) > strftime('%s') * 1000 + 60000")
[[ $future -eq 0 ]] || fail "clock put back: $future events look kept in the future"

echo "-- --seen for a user who may read the journal but not write it; --since"
SEEN=$WORK/seen
mkdir -p "$SEEN"
chmod 755 "$WORK" "$SEEN"
"$READ" --com1 "$WORK/tty" --format json --journal "$SEEN/j.db" >"$WORK/seen.out" 2>"$WORK/seen.err" &
READER_PID=$!
await_lines "$WORK/seen.out" 5 || fail "no events for --seen: $(cat "$WORK/seen.err")"
chmod 644 "$SEEN"/j.db*
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if [[ $(id -u) -eq 0 ]]; then
  out=$(as_user "$READ" --journal "$SEEN/j.db" --seen --format csv 2>&1)
  rc=$?
  [[ $rc -eq 0 && $(wc -l <<<"$out") -eq 3 ]] || fail "--seen as a user, the reader running: exit $rc: $out"
  stop_reader "--seen"
  [[ ! -e $SEEN/j.db-wal ]] || fail "the write-ahead log is still there after a stop"
  out=$(as_user "$READ" --journal "$SEEN/j.db" --seen --format csv 2>&1)
  rc=$?
  [[ $rc -eq 0 && $(wc -l <<<"$out") -eq 3 ]] || fail "--seen as a user, the reader stopped: exit $rc: $out"
else
  echo "   SKIP: --seen as another user needs root to become one"
  stop_reader "--seen"
fi
for since in 2026-02-31 2026-12-01T-1:-5 2026-02-29 +7d "7 d" 2026-12-01T24:00; do
  err=$("$READ" --journal "$SEEN/j.db" --seen --since "$since" 2>&1 >/dev/null)
  rc=$?
  [[ $rc -eq 2 && $err == *"--since takes a date, a time or an age such as 7d: $since"* ]] ||
    fail "--since $since: exit $rc: $err"
done
"$READ" --journal "$SEEN/j.db" --seen --since 2028-02-29 >/dev/null 2>&1 || fail "--since 2028-02-29 was refused"

finish
