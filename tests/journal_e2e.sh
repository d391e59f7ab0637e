#!/usr/bin/env bash
# The journal against a real Mosquitto broker: events read while the broker
# is away, across a kill -9 and a restart, all reach it once, in order, with
# their ids; --seen lists the keys; a second writer is refused.
# Usage: journal_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
SIM_PID=
READER_PID=
SUB_PID=
source "$(dirname "${BASH_SOURCE[0]}")/support/broker.sh"

trap 'stop_all $READER_PID $SUB_PID $SIM_PID $BROKER_PID' EXIT

PORT=$(free_port)        # the reader's broker: away at first
SUB_PORT=$(free_port)    # the test's own way in, to the same broker
JOURNAL=$WORK/journal.db

start_reader() {
  "$READ" --com1 "$WORK/tty" --format json --journal "$JOURNAL" --mqtt "mqtt://127.0.0.1:$PORT" "$@" \
    >>"$WORK/out" 2>>"$WORK/err" &
  READER_PID=$!
}

"$SIM" --link "$WORK/tty" --interval 100 --repeat 01-0000016B8E22 0C-000000A1B2C3 >"$WORK/sim.out" 2>/dev/null &
SIM_PID=$!
for _ in $(seq 100); do [[ -s $WORK/sim.out && -L $WORK/tty ]] && break; sleep 0.05; done

echo "-- the broker away: read, killed with -9, read again"
start_reader
await_lines "$WORK/out" 5 || fail "no events while the broker was away: $(cat "$WORK/err")"
kill -KILL "$READER_PID"
wait "$READER_PID" 2>/dev/null
READER_PID=
before_restart=$(wc -l <"$WORK/out")
start_reader
# A second writer on the same journal is refused while the first runs.
await_lines "$WORK/out" $((before_restart + 3)) || fail "no events after the restart: $(cat "$WORK/err")"
err=$(timeout 10 "$READ" --com1 /nonexistent --journal "$JOURNAL" 2>&1 >/dev/null)
rc=$?
[[ $rc -eq 75 && $err == "kestrova-read: the journal $JOURNAL: in use by another kestrova-read" ]] ||
  fail "a second writer: exit $rc, said: $err"

echo "-- the broker back: everything, once, in order"
# The test's subscription is made first, on a listener of its own, and kept
# by the broker (a persistent session) while the reader's way in opens.
start_broker_with "listener $SUB_PORT"
mosquitto_sub -h 127.0.0.1 -p "$SUB_PORT" -t 'kestrova/+/+/event' -q 1 -c -i journal-test -E 2>/dev/null
stop_broker
start_broker_with "listener $SUB_PORT" "listener $PORT"
mosquitto_sub -h 127.0.0.1 -p "$SUB_PORT" -t 'kestrova/+/+/event' -q 1 -c -i journal-test >"$WORK/sub" 2>/dev/null &
SUB_PID=$!
await_lines "$WORK/sub" "$(wc -l <"$WORK/out")" || fail "the broker got $(wc -l <"$WORK/sub") of $(wc -l <"$WORK/out")"
kill -TERM "$READER_PID"
wait "$READER_PID"
rc=$?
READER_PID=
[[ $rc -eq 0 ]] || fail "the reader ended with $rc: $(cat "$WORK/err")"
# Whatever is in flight at the stop arrives within the close's grace.
for _ in $(seq 100); do (($(wc -l <"$WORK/sub") >= $(wc -l <"$WORK/out"))) && break; sleep 0.05; done
kill "$SUB_PID"
wait "$SUB_PID" 2>/dev/null
SUB_PID=
# Standard output has each event once; the broker must have the same, in
# the same order, but for one event kept and not yet written at the kill.
python3 - "$WORK/out" "$WORK/sub" <<'PY' || fail "the broker's events differ from the reader's"
import json, sys
out = [json.loads(line) for line in open(sys.argv[1])]
sub = [json.loads(line) for line in open(sys.argv[2])]
ids = [e["id"] for e in sub]
problems = []
if len(ids) != len(set(ids)):
    problems.append("an event came twice")
written = [e["id"] for e in out]
if [i for i in ids if i in set(written)] != written:
    problems.append("not the same events in the same order")
if len(ids) - len(written) > 1:
    problems.append(f"{len(ids) - len(written)} events the reader never wrote")
if len({i.split("-")[0] for i in written}) != 2:
    problems.append("not two runs' ids")
for p in problems:
    print(p, file=sys.stderr)
print(f"{len(out)} written, {len(sub)} at the broker", file=sys.stderr)
sys.exit(1 if problems else 0)
PY

echo "-- nothing waits now: a restart sends nothing again"
sent=$(wc -l <"$WORK/sub")
mosquitto_sub -h 127.0.0.1 -p "$SUB_PORT" -t 'kestrova/+/+/event' -q 1 -c -i journal-test >"$WORK/sub2" 2>/dev/null &
SUB_PID=$!
: >"$WORK/out"
start_reader --count 2
wait "$READER_PID"
READER_PID=
# The broker hands on one sender's events in the order sent, and a repeat
# would be sent before the new touches: once the last touch is here,
# everything sent is.
last=$(tail -n1 "$WORK/out")
for _ in $(seq 100); do grep -qxF -- "$last" "$WORK/sub2" && break; sleep 0.05; done
kill "$SUB_PID"; wait "$SUB_PID" 2>/dev/null; SUB_PID=
cmp -s "$WORK/out" "$WORK/sub2" || fail "after all was delivered the broker got: $(cat "$WORK/sub2")"

echo "-- the keys seen"
seen=$("$READ" --journal "$JOURNAL" --seen --format csv 2>&1)
[[ $(head -n1 <<<"$seen") == $'w1,type,name,first,last,touches,crc_ok\r' && $(wc -l <<<"$seen") -eq 3 ]] ||
  fail "--seen: $seen"
grep -q '^01-0000016b8e22,DS1990,,.*,true' <<<"$seen" || fail "--seen lacks the DS1990: $seen"
book=$("$READ" --journal "$JOURNAL" --seen --format book)
[[ $book == *$'\n# 01-0000016b8e22 \n# 0c-000000a1b2c3 '* ]] || fail "--seen --format book: $book"
err=$("$READ" --journal "$WORK/none.db" --seen 2>&1)
[[ $? -eq 2 && $err == "kestrova-read: the journal $WORK/none.db: No such file or directory" ]] || fail "--seen on nothing: $err"

finish
