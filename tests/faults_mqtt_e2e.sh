#!/usr/bin/env bash
# The broker's side of delivery against a real Mosquitto of the test's own:
# a broker that refuses (an ACL, a size limit) leaves the events waiting and
# says so once; a broker with a small queue limit still gets every event in
# order; kill -9 in a loop while the broker comes and goes loses nothing and
# reorders nothing; a broker that speaks only MQTT 3.1.1 still works; a
# journal on a disk that fills sends what it could not keep from memory and
# counts what it could not send; a key taken off a bus while the reader was
# down reads OFF after a restart with a journal. Each stop is timed (within
# 5 s).
# Usage: faults_mqtt_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
SIM_PID=
READER_PID=
SUB_PID=
FAKE_PID=
LOOP_PID=
SMALL=
source "$SUPPORT/broker.sh"
source "$SUPPORT/sim.sh"

cleanup() {
  [[ -n $SIM_PID ]] && kill -KILL "$SIM_PID" 2>/dev/null
  [[ -n $SMALL ]] && umount "$SMALL" 2>/dev/null
  stop_all $READER_PID $SUB_PID $FAKE_PID $LOOP_PID $BROKER_PID
}
trap cleanup EXIT

PORT=$(free_port)
NODE=faults
EVENTS="kestrova/$NODE/tty/event"
ACL=$WORK/acl

pending() { sqlite3 -cmd ".timeout 5000" "file:$1?mode=ro" "SELECT count(*) FROM events WHERE pending = 1"; }

# A subscriber to the reader's topics (with mosquitto_sub's ARGS), started
# once it hears its own "ready" on done/#; end_sub publishes "end" after
# all else and waits for it.
start_sub() {
  SUB_FILE=$WORK/$1.sub
  shift
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -v -t 'kestrova/#' -t 'done/#' "$@" >"$SUB_FILE" 2>/dev/null &
  SUB_PID=$!
  for _ in $(seq 100); do
    mosquitto_pub -h 127.0.0.1 -p "$PORT" -i tester -t done/tester -m ready -q 1 2>/dev/null
    grep -q "^done/tester ready" "$SUB_FILE" && return
    sleep 0.05
  done
  fail "the subscriber did not start"
}
end_sub() {
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -i tester -t done/tester -m end -q 1 2>/dev/null
  await_text "$SUB_FILE" "^done/tester end" || fail "the subscriber's end did not come"
  kill "$SUB_PID"
  wait "$SUB_PID" 2>/dev/null
  SUB_PID=
}
events_at_sub() { grep -c "^$EVENTS " "$SUB_FILE"; }

# Runs the reader on the simulator until it wrote COUNT events: its exit in
# $rc, and the time from the last event to its exit (the stop) checked.
run_counted() {
  local name=$1 count=$2
  shift 2
  : >"$WORK/$name.out"
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json --count "$count" "$@" \
    >"$WORK/$name.out" 2>"$WORK/$name.err" &
  local pid=$!
  while (($(wc -l <"$WORK/$name.out") < count)) && kill -0 "$pid" 2>/dev/null; do sleep 0.005; done
  local start
  start=$(date +%s%N)
  wait "$pid"
  rc=$?
  stopped "$name" "$start"
}
# Says how long the stop that began at START (ns) took, and fails past 5 s.
stopped() {
  local ms=$((($(date +%s%N) - $2) / 1000000))
  echo "   stop: $1 in $ms ms"
  ((ms <= 5000)) || fail "$1: the stop took $ms ms"
}
said() { grep -c -- "$2" "$WORK/$1.err"; }

start_sim --interval 10 --repeat 01-0000016B8E22 0C-000000A1B2C3

echo "-- an ACL that lets the reader publish nothing: every event waits, said once"
printf 'topic read #\npattern write done/%%c\n' >"$ACL"
start_broker_with "listener $PORT" "acl_file $ACL"
start_sub acl
run_counted acl 20 --journal "$WORK/acl.db" --mqtt "mqtt://127.0.0.1:$PORT"
end_sub
[[ $rc -eq 0 ]] || fail "acl: exit $rc: $(cat "$WORK/acl.err")"
[[ $(events_at_sub) -eq 0 ]] || fail "acl: events arrived though the broker refuses them"
[[ $(said acl "not authorized") -eq 1 ]] || fail "acl: the refusal not said once: $(cat "$WORK/acl.err")"
grep -q "^kestrova-read: 20 events were refused by the broker$" "$WORK/acl.err" &&
  grep -q "20 events wait in the journal for the broker" "$WORK/acl.err" || fail "acl: the end: $(cat "$WORK/acl.err")"
[[ $(pending "$WORK/acl.db") -eq 20 ]] || fail "acl: $(pending "$WORK/acl.db") events wait, not 20"

echo "-- the ACL put right: the refused events go at the next connection, in order"
stop_broker
start_broker_with "listener $PORT"
start_sub acl2
run_counted acl2 1 --journal "$WORK/acl.db" --mqtt "mqtt://127.0.0.1:$PORT"
end_sub
[[ $rc -eq 0 && $(pending "$WORK/acl.db") -eq 0 ]] || fail "acl put right: exit $rc, $(pending "$WORK/acl.db") wait"
diff <(sqlite3 "$WORK/acl.db" "SELECT id FROM events ORDER BY seq") \
  <(grep "^$EVENTS " "$SUB_FILE" | grep -o '"id":"[^"]*"' | cut -d'"' -f4) >/dev/null ||
  fail "acl put right: not every event once, in order"
grep -q "refused" "$WORK/acl2.err" && fail "acl put right: a refusal said: $(cat "$WORK/acl2.err")"
stop_broker

echo "-- message_size_limit: events too large for the broker wait, said once"
start_broker_with "listener $PORT" "message_size_limit 100"
start_sub size
run_counted size 30 --journal "$WORK/size.db" --mqtt "mqtt://127.0.0.1:$PORT"
end_sub
[[ $rc -eq 0 ]] || fail "size: exit $rc: $(cat "$WORK/size.err")"
[[ $(events_at_sub) -eq 0 ]] || fail "size: events arrived though too large"
grep -q "^kestrova/$NODE/tty/status online" "$SUB_FILE" || fail "size: the status, small enough, did not arrive"
[[ $(said size "packet too large") -eq 1 ]] || fail "size: not said once: $(cat "$WORK/size.err")"
grep -q "^kestrova-read: 30 events were refused by the broker$" "$WORK/size.err" || fail "size: the end: $(cat "$WORK/size.err")"
[[ $(pending "$WORK/size.db") -eq 30 ]] || fail "size: $(pending "$WORK/size.db") events wait, not 30"
# Without a journal the refused events are lost, said, and the exit is 1.
run_counted size-memory 5 --mqtt "mqtt://127.0.0.1:$PORT"
[[ $rc -eq 1 ]] && grep -q "^kestrova-read: 5 events were not sent to the broker$" "$WORK/size-memory.err" ||
  fail "size without a journal: exit $rc: $(cat "$WORK/size-memory.err")"
stop_broker

echo "-- max_queued_messages: the broker's queue for a subscriber away is the broker's; the reader's side is whole"
run_counted backlog 300 --journal "$WORK/queue.db" --mqtt "mqtt://127.0.0.1:$PORT"
[[ $rc -eq 0 && $(pending "$WORK/queue.db") -eq 300 ]] || fail "backlog: exit $rc, $(pending "$WORK/queue.db") wait"
start_broker_with "listener $PORT" "max_queued_messages 10"
mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -t "$EVENTS" -t 'done/#' -c -i faults-queue -E 2>/dev/null
run_counted queue 1 --journal "$WORK/queue.db" --mqtt "mqtt://127.0.0.1:$PORT"
start_sub queue -c -i faults-queue
end_sub
[[ $rc -eq 0 && $(pending "$WORK/queue.db") -eq 0 ]] || fail "queue: exit $rc, $(pending "$WORK/queue.db") wait"
grep -q "refused" "$WORK/queue.err" && fail "queue: a refusal said: $(cat "$WORK/queue.err")"
# The broker took all 301 and kept the first for the subscriber away.
grep "^$EVENTS " "$SUB_FILE" | grep -o '"id":"[^"]*"' | cut -d'"' -f4 >"$WORK/queue.got"
got=$(wc -l <"$WORK/queue.got")
((got >= 10 && got < 301)) && diff "$WORK/queue.got" \
  <(sqlite3 "$WORK/queue.db" "SELECT id FROM events ORDER BY seq" | head -n "$got") >/dev/null ||
  fail "queue: the subscriber's $got events are not the first ones, in order"
grep -q "Outgoing messages are being dropped" "$WORK/broker/log" || fail "queue: the broker dropped nothing"
stop_broker

echo "-- a broker that speaks only MQTT 3.1.1: it works, and that refusals are unseen is said once"
python3 "$SUPPORT/mqtt311_broker.py" "$WORK/v311.port" "$WORK/v311.log" &
FAKE_PID=$!
for _ in $(seq 100); do [[ -s $WORK/v311.port ]] && break; sleep 0.05; done
run_counted v311 3 --mqtt "mqtt://127.0.0.1:$(cat "$WORK/v311.port")"
[[ $rc -eq 0 ]] || fail "3.1.1: exit $rc: $(cat "$WORK/v311.err")"
[[ $(said v311 "speaks only MQTT 3.1.1") -eq 1 ]] || fail "3.1.1: not said once: $(cat "$WORK/v311.err")"
[[ $(grep -c "^$EVENTS " "$WORK/v311.log") -eq 3 ]] || fail "3.1.1: events: $(cat "$WORK/v311.log")"
grep -q "^- refused protocol level 5" "$WORK/v311.log" || fail "3.1.1: version 5 was never asked"
kill "$FAKE_PID"
wait "$FAKE_PID" 2>/dev/null
FAKE_PID=

echo "-- kill -9 in a loop while the broker comes and goes: nothing lost, nothing out of order"
JOURNAL=$WORK/loop.db
start_broker_with "listener $PORT"
# A persistent session (the broker keeps it across its restarts) holds the
# events while the subscriber is away; the subscriber reconnects by itself.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$EVENTS" -q 1 -c -i faults-loop -E 2>/dev/null
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$EVENTS" -q 1 -c -i faults-loop >"$WORK/loop.sub" 2>/dev/null &
SUB_PID=$!
start_loop_reader() {
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json --journal "$JOURNAL" --reconnect 1 \
    --mqtt "mqtt://127.0.0.1:$PORT" >>"$WORK/loop.out" 2>>"$WORK/loop.err" &
  READER_PID=$!
}
start_loop_reader
for round in $(seq 12); do
  await_lines "$WORK/loop.out" $((round * 20)) || fail "loop: no events in round $round: $(tail -3 "$WORK/loop.err")"
  kill -KILL "$READER_PID"
  wait "$READER_PID" 2>/dev/null
  start_loop_reader
  if ((round % 3 == 0)); then
    if [[ -n $BROKER_PID ]]; then stop_broker; else start_broker_with "listener $PORT"; fi
  fi
done
[[ -z $BROKER_PID ]] && start_broker_with "listener $PORT"
kill -KILL "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
for _ in $(seq 600); do (($(pending "$JOURNAL") == 0)) && break; sleep 0.05; done
[[ $(pending "$JOURNAL") -eq 0 ]] || fail "loop: $(pending "$JOURNAL") events still wait"
start=$(date +%s%N)
kill -TERM "$READER_PID"
wait "$READER_PID"
rc=$?
READER_PID=
stopped "loop" "$start"
[[ $rc -eq 0 ]] || fail "loop: exit $rc"
KEPT=$(sqlite3 "$JOURNAL" "SELECT count(*) FROM events")
for _ in $(seq 600); do (($(sort -u "$WORK/loop.sub" | wc -l) >= KEPT)) && break; sleep 0.05; done
kill "$SUB_PID"
wait "$SUB_PID" 2>/dev/null
SUB_PID=
sqlite3 "$JOURNAL" "SELECT id FROM events ORDER BY seq" >"$WORK/loop.ids"
python3 - "$WORK/loop.ids" "$WORK/loop.sub" <<'PY' || fail "loop: see above"
import json, sys
kept = [line.strip() for line in open(sys.argv[1])]
order = {i: n for n, i in enumerate(kept)}
got = [json.loads(line)["id"] for line in open(sys.argv[2])]
first, seen, dups = [], set(), 0
for i in got:
    if i in seen:
        dups += 1
    else:
        seen.add(i)
        first.append(order.get(i, -1))
lost = len(set(kept) - seen)
disorder = sum(1 for a, b in zip(first, first[1:]) if b < a)
print(f"   {len(kept)} kept, {len(got)} received: {lost} lost, {disorder} out of order, {dups} duplicates")
sys.exit(1 if lost or disorder or -1 in first else 0)
PY
stop_broker

echo "-- a key taken off the bus while the reader was down reads OFF after a restart with a journal"
start_broker_with "listener $PORT"
mkdir -p "$WORK/w1/01-0000016b8e22" "$WORK/w1/0c-000000a1b2c3"
printf '01-0000016B8E22 Front door\n0C-000000A1B2C3 Back door\n' >"$WORK/keys"
retained() { timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$1" --retained-only -C 1 -W 2 2>/dev/null; }
PRESENCE=kestrova/$NODE/w1/presence
await_retained() {
  for _ in $(seq 100); do [[ $(retained "$1") == "$2" ]] && return 0; sleep 0.05; done
  return 1
}
start_bus_reader() {
  "$READ" --w1 "$WORK/w1" --node "$NODE" --keys "$WORK/keys" --interval 50 --journal "$WORK/bus.db" \
    --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery >>"$WORK/bus.out" 2>>"$WORK/bus.err" &
  READER_PID=$!
}
start_bus_reader
await_retained "$PRESENCE/01-0000016b8e22" ON && await_retained "$PRESENCE/0c-000000a1b2c3" ON ||
  fail "presence: the keys on the bus are not ON: $(cat "$WORK/bus.err")"
kill -TERM "$READER_PID"
wait "$READER_PID"
rmdir "$WORK/w1/0c-000000a1b2c3"
start_bus_reader
await_retained "$PRESENCE/0c-000000a1b2c3" OFF || fail "presence: the key taken off while down still reads ON"
[[ $(retained "$PRESENCE/01-0000016b8e22") == ON ]] || fail "presence: the key that stayed does not read ON"
kill -TERM "$READER_PID"
wait "$READER_PID"
READER_PID=
stop_broker

echo "-- a journal on a disk that fills: what it cannot keep goes from memory, and what never went is counted"
SMALL=$WORK/small
mkdir -p "$SMALL"
if ! mount -t tmpfs -o size=1m tmpfs "$SMALL" 2>/dev/null; then
  echo "   skipped: no tmpfs can be mounted here (needs root)"
  SMALL=
else
  start_sim --interval 5 --repeat 01-0000016B8E22 0C-000000A1B2C3
  # The broker away: what is kept waits, what is not is lost, and said.
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json --journal "$SMALL/j.db" \
    --mqtt "mqtt://127.0.0.1:$PORT" >"$WORK/full.out" 2>"$WORK/full.err" &
  READER_PID=$!
  await_lines "$WORK/full.out" 20
  dd if=/dev/zero of="$SMALL/fill" bs=4k 2>/dev/null
  await_text "$WORK/full.err" "cannot keep events" || fail "full: the full disk was not said: $(cat "$WORK/full.err")"
  await_lines "$WORK/full.out" $(($(wc -l <"$WORK/full.out") + 50))
  start=$(date +%s%N)
  kill -TERM "$READER_PID"
  wait "$READER_PID"
  rc=$?
  READER_PID=
  stopped "full, the broker away" "$start"
  lost=$(($(wc -l <"$WORK/full.out") - $(pending "$SMALL/j.db")))
  [[ $rc -eq 1 ]] && grep -q "^kestrova-read: $lost events were not kept and not sent to the broker$" "$WORK/full.err" ||
    fail "full: exit $rc, expected $lost not kept and not sent: $(cat "$WORK/full.err")"
  [[ $(said full "cannot keep events") -eq 1 ]] || fail "full: the full disk said more than once"
  # The broker there: what waits goes first, then this run's events, kept
  # or not, in the order they were read.
  sqlite3 "file:$SMALL/j.db?mode=ro" "SELECT id FROM events WHERE pending = 1 ORDER BY seq" >"$WORK/full.expected"
  rm "$SMALL/fill"
  start_broker_with "listener $PORT"
  start_sub full2
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json --count 200 --journal "$SMALL/j.db" \
    --mqtt "mqtt://127.0.0.1:$PORT" >"$WORK/full2.out" 2>"$WORK/full2.err" &
  READER_PID=$!
  await_lines "$WORK/full2.out" 20
  dd if=/dev/zero of="$SMALL/fill" bs=4k 2>/dev/null
  wait "$READER_PID"
  rc=$?
  READER_PID=
  end_sub
  grep -o '"id":"[^"]*"' "$WORK/full2.out" | cut -d'"' -f4 >>"$WORK/full.expected"
  [[ $rc -eq 0 ]] || fail "full, the broker there: exit $rc: $(cat "$WORK/full2.err")"
  grep -q "cannot keep events" "$WORK/full2.err" || fail "full, the broker there: the disk did not fill"
  grep -q "not kept and not sent" "$WORK/full2.err" && fail "full, the broker there: $(cat "$WORK/full2.err")"
  diff <(cat "$WORK/full.expected") \
    <(grep "^$EVENTS " "$SUB_FILE" | grep -o '"id":"[^"]*"' | cut -d'"' -f4 | awk '!seen[$0]++') >/dev/null ||
    fail "full, the broker there: not every event, in the order read"
  umount "$SMALL"
  SMALL=
fi

finish
