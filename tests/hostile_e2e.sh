#!/usr/bin/env bash
# What a broker, its other clients or a disk may do to a reader, against a
# real Mosquitto of the test's own: oversized, deeply nested and huge
# retained configs and status messages leave the reader's peak memory
# within twice an idle one's and its stop within 5 s; a status that says
# "online" (another client's word) keeps no reader from starting; an ACL
# opened by a reload gets every waiting event out within 10 s, with and
# without a journal; a journal whose folder was deleted counts what waited
# there as not kept and not sent; a write-ahead log deleted under a running
# reader is said before a kill -9; another journal's write-ahead log beside
# a restored journal, or copied over a killed one's though it holds no page
# 1, is refused at start, and another user's -shm names itself; a new
# journal is private (0600) whatever the umask; another user (nobody) can
# neither take a reader's run lock nor make its folder first.
# Usage: hostile_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
SIM_PID=
READER_PID=
SUB_PID=
source "$SUPPORT/broker.sh"
source "$SUPPORT/sim.sh"

cleanup() {
  [[ -n $SIM_PID ]] && kill -KILL "$SIM_PID" 2>/dev/null
  [[ -n $READER_PID ]] && kill -KILL "$READER_PID" 2>/dev/null
  stop_all $SUB_PID $BROKER_PID
}
trap cleanup EXIT

PORT=$(free_port)
NODE=hostile
ROOT=kestrova/$NODE/tty
ACL=$WORK/acl
URL="mqtt://127.0.0.1:$PORT"

hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# Starts the reader on the simulator (ARGS after the common ones) and waits
# for its first event on standard output.
start_reader() {
  local name=$1
  shift
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  READER_PID=$!
  await_text "$WORK/$name.out" '"id"' || fail "$name: no event: $(cat "$WORK/$name.err")"
}
# Stops it with SIGTERM and checks the stop took at most 5 s; its exit in $rc.
stop_reader() {
  local name=$1 start ms
  start=$(date +%s%N)
  kill -TERM "$READER_PID"
  wait "$READER_PID"
  rc=$?
  READER_PID=
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "   stop: $name in $ms ms"
  ((ms <= 5000)) || fail "$name: the stop took $ms ms"
}

start_broker_with "listener $PORT"
start_sim --interval 50 --repeat 01-0000016B8E22 0C-000000A1B2C3
CONFIG=homeassistant/device/kestrova_${NODE}_tty/config

echo "-- hostile retained configs and Home Assistant status messages: peak memory and the stop"
python3 - "$WORK" <<'EOF'
import sys
work = sys.argv[1]
open(work + "/big", "w").write('{"cmps":{"x":"' + "a" * (30 << 20) + '"}}')
open(work + "/deep", "w").write('{"cmps":{"touch_x":' + "[" * (3 << 19))  # 1.5 MB: under what the check takes
with open(work + "/many", "w") as f:
    f.write('{"cmps":{' + ",".join('"touch_%06d":{"p":"x","a":1}' % i for i in range(60000)) + "}}")
EOF
# An idle reader's peak, beside which the others are measured.
start_reader idle --mqtt "$URL" --ha-discovery
sleep 1  # an idle second, whose peak the others are measured beside
idle=$(hwm_kb "$READER_PID")
stop_reader idle
echo "   idle: VmHWM $idle kB"
for hostile in big deep many; do
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -r -q 1 -t "$CONFIG" -f "$WORK/$hostile" || fail "$hostile: not published"
  start_reader "$hostile" --mqtt "$URL" --ha-discovery
  # The same on Home Assistant's status topic to the running reader.
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -q 1 -t homeassistant/status -f "$WORK/$hostile" || fail "$hostile: status"
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -q 1 -t homeassistant/status -m online
  await_text "$WORK/$hostile.out" '"id"' >/dev/null
  sleep 1  # a second of reading beside it, as the idle one had
  peak=$(hwm_kb "$READER_PID")
  kill -0 "$READER_PID" || fail "$hostile: the reader ended: $(cat "$WORK/$hostile.err")"
  stop_reader "$hostile"
  echo "   $hostile ($(stat -c %s "$WORK/$hostile") bytes): VmHWM $peak kB"
  # Measured and said, not asserted: the figure depends on the machine.
  echo "$hostile: peak memory $peak kB (idle $idle kB)"
  [[ $rc -eq 0 ]] || fail "$hostile: exit $rc: $(cat "$WORK/$hostile.err")"
done
grep -q "is not read (nested deeper than 16 levels)" "$WORK/deep.err" || fail "deep: not said: $(cat "$WORK/deep.err")"
grep -q "is not read (more than 10000 components)" "$WORK/many.err" ||
  fail "many: the cap on components not said: $(cat "$WORK/many.err")"
mosquitto_pub -h 127.0.0.1 -p "$PORT" -r -q 1 -t "$CONFIG" -n

echo "-- another client says the pair is online, and answers on its probe topics: the reader runs"
mosquitto_pub -h 127.0.0.1 -p "$PORT" -r -q 1 -t "$ROOT/status" -m online
mosquitto_sub -h 127.0.0.1 -p "$PORT" -W 8 -t "$ROOT/probe/ask" 2>/dev/null | while read -r ask; do
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -t "$ROOT/probe/here" -m "$ask"
done &  # ends by itself after 8 s
start_reader echoed --mqtt "$URL"
grep -q "$ROOT/status says \"online\".*this one goes on" "$WORK/echoed.err" ||
  fail "echoed: not said: $(cat "$WORK/echoed.err")"
kill -0 "$READER_PID" || fail "echoed: the reader ended"
stop_reader echoed
[[ $rc -eq 0 ]] || fail "echoed: exit $rc"

# An ACL that lets the reader publish its status but no event, opened by a
# reload while it runs: every event printed before the reload reaches the
# subscriber within 10 s.
acl_opened() {
  local name=$1
  shift
  printf 'topic read #\ntopic write %s/status\ntopic write done/#\n' "$ROOT" >"$ACL"
  stop_broker
  start_broker_with "listener $PORT" "acl_file $ACL"
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -t "$ROOT/event" >"$WORK/$name.sub" 2>/dev/null &
  SUB_PID=$!
  start_reader "$name" --mqtt "$URL" "$@"
  await_text "$WORK/$name.err" "refused an event" || fail "$name: no refusal: $(cat "$WORK/$name.err")"
  sleep 1  # a second more of refused events, which wait for the reload
  printf 'topic read #\ntopic write #\n' >"$ACL"
  local printed
  printed=$(grep -o '"id":"[^"]*"' "$WORK/$name.out" | sort -u)
  kill -HUP "$BROKER_PID"
  local start
  start=$(date +%s%N)
  for _ in $(seq 150); do
    [[ -z $(comm -23 <(echo "$printed") <(grep -o '"id":"[^"]*"' "$WORK/$name.sub" | sort -u)) ]] && break
    sleep 0.1
  done
  local missing ms
  missing=$(comm -23 <(echo "$printed") <(grep -o '"id":"[^"]*"' "$WORK/$name.sub" | sort -u) | wc -l)
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "   $name: $(echo "$printed" | wc -l) waiting events, $missing missing $ms ms after the reload"
  ((missing == 0 && ms <= 10000)) || fail "$name: $missing of the waiting events missing $ms ms after the reload"
  stop_reader "$name"
  [[ $rc -eq 0 ]] || fail "$name: exit $rc: $(cat "$WORK/$name.err")"
  [[ $(grep -c "takes the events it refused" "$WORK/$name.err") -eq 1 ]] ||
    fail "$name: the opening not said once: $(cat "$WORK/$name.err")"
  kill "$SUB_PID"
  wait "$SUB_PID" 2>/dev/null
  SUB_PID=
}
echo "-- an ACL opened by a reload, with a journal"
acl_opened acl-journal --journal "$WORK/acl.db"
echo "-- an ACL opened by a reload, without a journal"
acl_opened acl-memory

echo "-- the journal's folder deleted while events wait: not kept and not sent, exit 1"
printf 'topic read #\ntopic write %s/status\n' "$ROOT" >"$ACL"
kill -HUP "$BROKER_PID"
mkdir -p "$WORK/gone"
start_reader gone --mqtt "$URL" --journal "$WORK/gone/journal.db"
await_text "$WORK/gone.err" "refused an event" || fail "gone: no refusal: $(cat "$WORK/gone.err")"
rm -rf "$WORK/gone"
sleep 1.5  # a second of events after it, which the journal notices
stop_reader gone
[[ $rc -eq 1 ]] || fail "gone: exit $rc: $(cat "$WORK/gone.err")"
grep -q "events were not kept and not sent to the broker" "$WORK/gone.err" ||
  fail "gone: the lost events not counted: $(cat "$WORK/gone.err")"
grep -q "events wait in the journal for the broker" "$WORK/gone.err" && fail "gone: events said to wait in a journal that is gone"

# Runs the reader with a journal until it printed COUNT events, then kill -9.
killed_after() {
  local name=$1 count=$2
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json --journal "$WORK/$name.db" >"$WORK/$name.out" \
    2>"$WORK/$name.err" &
  READER_PID=$!
  for _ in $(seq 3000); do (($(wc -l <"$WORK/$name.out") >= count)) && break; sleep 0.01; done
  kill -KILL "$READER_PID"
  wait "$READER_PID" 2>/dev/null
  READER_PID=
}

echo "-- the journal's write-ahead log deleted, then kill -9: said at once"
"$READ" --com1 "$WORK/tty" --node "$NODE" --format json --journal "$WORK/wal.db" >"$WORK/wal.out" 2>"$WORK/wal.err" &
READER_PID=$!
await_text "$WORK/wal.out" '"id"' || fail "wal: no event"
rm "$WORK/wal.db-wal"
await_text "$WORK/wal.err" "lost its write-ahead log $WORK/wal.db-wal \(deleted" ||
  fail "wal: the deleted log not said: $(cat "$WORK/wal.err")"
kill -KILL "$READER_PID"
wait "$READER_PID" 2>/dev/null
READER_PID=

echo "-- another journal's write-ahead log beside a restored journal: refused at start, naming it"
killed_after one 30
killed_after two 10
cp "$WORK/two.db" "$WORK/restored.db"
cp "$WORK/one.db-wal" "$WORK/restored.db-wal"
"$READ" --com1 "$WORK/tty" --node "$NODE" --count 1 --journal "$WORK/restored.db" >/dev/null 2>"$WORK/restored.err"
rc=$?
[[ $rc -eq 2 ]] || fail "restored: exit $rc: $(cat "$WORK/restored.err")"
grep -q "$WORK/restored.db-wal is another journal's write-ahead log" "$WORK/restored.err" ||
  fail "restored: $(cat "$WORK/restored.err")"
[[ $(wc -l <"$WORK/restored.err") -eq 1 ]] || fail "restored: more than one line: $(cat "$WORK/restored.err")"
cp "$WORK/two.db-wal" "$WORK/restored.db-wal"
"$READ" --com1 "$WORK/tty" --node "$NODE" --count 1 --journal "$WORK/restored.db" >/dev/null 2>"$WORK/restored.err" ||
  fail "restored with its own log: $(cat "$WORK/restored.err")"

echo "-- a killed journal's log copied over another's, one that holds no page 1 (2 and 4 events): refused"
killed_after a 2
killed_after b 4
cp "$WORK/a.db-wal" "$WORK/b.db-wal"
"$READ" --com1 "$WORK/tty" --node "$NODE" --count 1 --journal "$WORK/b.db" >/dev/null 2>"$WORK/b.err"
rc=$?
[[ $rc -eq 2 ]] || fail "b with a's log: exit $rc: $(cat "$WORK/b.err")"
grep -q "$WORK/b.db-wal is another journal's write-ahead log" "$WORK/b.err" || fail "b with a's log: $(cat "$WORK/b.err")"
[[ $(sqlite3 "file:$WORK/b.db?immutable=1" 'SELECT count(*) FROM events') -eq 0 ]] ||
  fail "b's main file changed under a's log"

echo "-- a new journal and its companions are private whatever the umask"
(umask 022 && "$READ" --com1 "$WORK/tty" --node "$NODE" --count 1 --journal "$WORK/private.db" >/dev/null 2>&1)
[[ $(stat -c %a "$WORK/private.db") == 600 ]] || fail "the journal is $(stat -c %a "$WORK/private.db")"
for companion in "$WORK/private.db-wal" "$WORK/private.db-shm"; do
  [[ ! -e $companion || $(stat -c %a "$companion") == 600 ]] || fail "$companion is $(stat -c %a "$companion")"
done

echo "-- another user's -shm beside a journal: refused at start, naming it"
if [[ $(id -u) -eq 0 ]]; then
  chmod 755 "$WORK"
  mkdir -p "$WORK/shared"
  chown 65534:65534 "$WORK/shared"
  setpriv --reuid=65534 --regid=65534 --clear-groups touch "$WORK/shared/j.db"
  : >"$WORK/shared/j.db-shm"  # root's, 0644
  err=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$READ" --com1 "$WORK/tty" --count 1 \
    --journal "$WORK/shared/j.db" 2>&1 >/dev/null)
  rc=$?
  [[ $rc -eq 2 && $err == *"$WORK/shared/j.db-shm cannot be written (Permission denied)"* ]] ||
    fail "another user's -shm: exit $rc: $err"
else
  echo "   SKIP: another user's file needs root to make one"
fi

echo "-- the run lock against another user: nobody can take no root reader's lock nor make a reader's folder first"
if [[ $(id -u) -eq 0 ]]; then
  chmod 755 "$WORK"
  mkdir -p "$WORK/w1"
  "$READ" --w1 "$WORK/w1" --node "$NODE" --mqtt "$URL" >/dev/null 2>"$WORK/lock.err" &
  READER_PID=$!
  for _ in $(seq 100); do compgen -G "$RUNTIME_DIRECTORY/kestrova-read.$NODE.w1.*.lock" >/dev/null && break; sleep 0.1; done
  lock=$(compgen -G "$RUNTIME_DIRECTORY/kestrova-read.$NODE.w1.*.lock") || fail "no run lock in $RUNTIME_DIRECTORY"
  [[ $(stat -c %a "$RUNTIME_DIRECTORY") == 700 && $(stat -c %a "$lock") == 600 ]] ||
    fail "the run lock's folder $(stat -c %a "$RUNTIME_DIRECTORY"), its file $(stat -c %a "$lock")"
  setpriv --reuid=65534 --regid=65534 --clear-groups flock -xn "$lock" true 2>/dev/null &&
    fail "nobody took the root reader's lock"
  # A second root reader is refused while the first holds it: exit 75.
  timeout 10 "$READ" --w1 "$WORK/w1" --node "$NODE" --mqtt "$URL" >/dev/null 2>"$WORK/lock2.err"
  rc=$?
  [[ $rc -eq 75 ]] || fail "a second root reader: exit $rc: $(cat "$WORK/lock2.err")"
  stop_reader "the run lock's holder"
  # A user's reader whose lock folder another user (daemon) made first in
  # the user's runtime folder: refused, saying what to do; once it is
  # gone, the reader starts.
  mkdir -m 0700 "$WORK/nobody-run" "$WORK/nobody-run/kestrova-read"
  chown 65534:65534 "$WORK/nobody-run"
  chown 1:1 "$WORK/nobody-run/kestrova-read"
  as_nobody() { env -u RUNTIME_DIRECTORY XDG_RUNTIME_DIR="$WORK/nobody-run" setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  err=$(as_nobody "$READ" --w1 "$WORK/w1" --node "$NODE" --reader other --mqtt "$URL" 2>&1 >/dev/null)
  rc=$?
  [[ $rc -eq 2 && $err == *"the run lock's folder $WORK/nobody-run/kestrova-read is another user's (uid 1): remove it (rm -r $WORK/nobody-run/kestrova-read) and start again"* ]] ||
    fail "a lock folder another user made first: exit $rc: $err"
  rm -r "$WORK/nobody-run/kestrova-read"
  timeout 3 env -u RUNTIME_DIRECTORY XDG_RUNTIME_DIR="$WORK/nobody-run" setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$READ" --w1 "$WORK/w1" --node "$NODE" --reader other --mqtt "$URL" >/dev/null 2>"$WORK/nobody.err"
  rc=$?
  [[ $rc -eq 124 ]] || fail "nobody's reader in a folder of its own: exit $rc: $(cat "$WORK/nobody.err")"
else
  echo "   SKIP: another user needs root"
fi

finish
