#!/usr/bin/env bash
# Another MQTT client against a reader, with a real Mosquitto of the test's
# own: a client that floods the reader's own device-config topic (configs
# that name the device and ever new keys, 60 KB each, and texts that are no
# JSON) delays no stop (under 5 s while the flood goes on), leaves the
# reader's memory bounded and its configs no larger than its book makes
# them, and what it sends is said at most once a minute with a count; a
# config past the components' cap is said once at a start. --ha-remove with
# 100,000 retained presence topics clears them all and says so, ends within
# 2 s of a SIGTERM, and says that a broker holding no config of the id it
# is given holds none (exit 1), never that it withdrew.
# Peak memory and stop times are printed as figures; only the stop's 5 s
# and a generous memory bound are asserted.
# Usage: flood_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
SIM_PID=
READER_PID=
FLOOD_PID=
SUB_PID=
source "$SUPPORT/broker.sh"
source "$SUPPORT/sim.sh"

cleanup() {
  [[ -n $SIM_PID ]] && kill -KILL "$SIM_PID" 2>/dev/null
  [[ -n $READER_PID ]] && kill -KILL "$READER_PID" 2>/dev/null
  [[ -n $FLOOD_PID ]] && kill "$FLOOD_PID" 2>/dev/null
  stop_all $SUB_PID $BROKER_PID
}
trap cleanup EXIT

PORT=$(free_port)
URL="mqtt://127.0.0.1:$PORT"
NODE=flood
ID=kestrova_${NODE}_tty
CONFIG=homeassistant/device/$ID/config
# The memory a flood may add to an idle reader's peak: generous, since the
# figure depends on the machine; without the bounds it grew past 160 MB.
MOST_KB=$((48 * 1024))

hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

printf '01-0000016B8E22 Front door\n0C-000000A1B2C3 Back door\n' >"$WORK/keys"
start_broker_with "listener $PORT"
start_sim --interval 50 --repeat 01-0000016B8E22 0C-000000A1B2C3

start_reader() {
  local name=$1
  shift
  "$READ" --com1 "$WORK/tty" --node "$NODE" --format json --keys "$WORK/keys" --mqtt "$URL" --ha-discovery "$@" \
    >"$WORK/$name.out" 2>"$WORK/$name.err" &
  READER_PID=$!
  await_text "$WORK/$name.out" '"id"' || fail "$name: no event: $(cat "$WORK/$name.err")"
}
# SIGTERM; the stop must take under 5 s. Its time in $ms, its exit in $rc.
stop_reader() {
  local name=$1 start
  start=$(date +%s%N)
  kill -TERM "$READER_PID"
  wait "$READER_PID"
  rc=$?
  READER_PID=
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "   $name: stop in $ms ms"
  ((ms < 5000)) || fail "$name: the stop took $ms ms"
}

echo "-- an idle reader's peak memory, beside which the flood's is measured"
start_reader idle
await_text "$WORK/idle.out" '0c-000000a1b2c3' >/dev/null
sleep 2  # idle seconds, as long as the flood's run below lasts before its peak is read
idle=$(hwm_kb "$READER_PID")
stop_reader idle
echo "   idle: VmHWM $idle kB"

echo "-- another client floods the device's config topic: the stop, memory and the configs sent"
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$CONFIG" -F '%l %p' >"$WORK/configs" 2>/dev/null &
SUB_PID=$!
await_subscription "$CONFIG" 0
start_reader flooded
# 600 lines, 20 ms apart: 300 configs of about 1,000 new keys each, 300
# junk texts; it ends by itself after about 12 s.
python3 "$SUPPORT/config_flood.py" "$ID" 60000 600 0.02 |
  timeout 60 mosquitto_pub -h 127.0.0.1 -p "$PORT" -q 0 -t "$CONFIG" -l &
FLOOD_PID=$!
await matches_past "$WORK/configs" '"name":"forger"' 100 || fail "flooded: the flood did not start"
# A change of the book while the flood goes on: the config that follows is
# due at the stop.
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
sleep 2  # two seconds of the flood beside the reader
peak=$(hwm_kb "$READER_PID")
kill -0 "$FLOOD_PID" 2>/dev/null || fail "flooded: the flood ended before the stop"
stop_reader flooded
echo "flood: stop in $ms ms, peak memory $peak kB (idle $idle kB)"
[[ $rc -eq 0 ]] || fail "flooded: exit $rc: $(cat "$WORK/flooded.err")"
((peak - idle < MOST_KB)) || fail "flooded: peak memory $peak kB, idle $idle kB"
wait "$FLOOD_PID" 2>/dev/null
FLOOD_PID=
sleep 0.5  # what the broker still forwards to the subscriber
kill "$SUB_PID"
wait "$SUB_PID" 2>/dev/null
SUB_PID=
largest=$(grep '"name":"kestrova-read"' "$WORK/configs" | awk '$1 > m {m = $1} END {print m + 0}')
sent=$(grep -c '"name":"kestrova-read"' "$WORK/configs")
echo "   flooded: $sent config(s) sent, the largest $largest bytes"
((sent >= 1 && largest < 64 * 1024)) || fail "flooded: $sent configs, the largest $largest bytes"
said=$(grep -c "is not read" "$WORK/flooded.err")
echo "   flooded: $said line(s) for $(grep -c . <<<"$(grep -v kestrova-read "$WORK/configs")") messages not read"
((said >= 1 && said <= 3)) || fail "flooded: said $said times: $(head -c 2000 "$WORK/flooded.err")"
grep -q "more like it since the last such line" "$WORK/flooded.err" ||
  fail "flooded: no count of what was let go: $(head -c 2000 "$WORK/flooded.err")"

echo "-- a config past the components' cap, left on the broker: said once at a start"
python3 - "$WORK/many" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write('{"cmps":{' + ",".join('"touch_%06d":{"p":"x","a":1}' % i for i in range(20000)) + "}}")
EOF
mosquitto_pub -h 127.0.0.1 -p "$PORT" -r -q 1 -t "$CONFIG" -f "$WORK/many" || fail "many: not published"
subscribed=$(subscriptions "$CONFIG")
start_reader many
# The first connection's subscription, which brings it again.
await_subscription "$CONFIG" "$subscribed" || fail "many: no subscription to $CONFIG"
sleep 0.5  # the retained config that comes with it, heard
stop_reader many
[[ $(grep -c "is not read (more than 10000 components)" "$WORK/many.err") -eq 1 ]] ||
  fail "many: not said once: $(cat "$WORK/many.err")"

echo "-- --ha-remove of a device the broker holds no config of: said, exit 1"
err=$(timeout 30 "$READ" --node nosuchnode --reader nosuchreader --mqtt "$URL" --ha-remove 2>&1)
rc=$?
[[ $rc -eq 1 && $err == *"holds no Home Assistant config of kestrova_nosuchnode_nosuchreader"* ]] ||
  fail "no config: exit $rc: $err"
[[ $err == *withdrew* ]] && fail "no config: said it withdrew: $err"

echo "-- --ha-remove with 100,000 retained presence topics: a SIGTERM, then all cleared"
BUS=kestrova/$NODE/w1
mkdir -p "$WORK/w1"
mosquitto_pub -h 127.0.0.1 -p "$PORT" -r -q 1 -t "homeassistant/device/kestrova_${NODE}_w1/config" \
  -m "{\"dev\":{\"ids\":[\"kestrova_${NODE}_w1\"]},\"cmps\":{}}"
python3 "$SUPPORT/retain_many.py" "$PORT" "$BUS/presence" 100000 OFF || fail "presence: not retained"
"$READ" --w1 "$WORK/w1" --node "$NODE" --mqtt "$URL" --ha-remove >/dev/null 2>"$WORK/stopped.err" &
pid=$!
await_text "$WORK/broker/log" "-$pid-clear [0-9] $BUS/presence/\\+" ||
  fail "stopped: the clearing did not start"
sleep 0.5  # half a second into the clearing
start=$(date +%s%N)
kill -TERM "$pid"
wait "$pid"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
echo "--ha-remove: stop in $ms ms"
((ms < 2000)) || fail "stopped: the stop took $ms ms"
[[ $rc -eq 1 ]] && grep -q "stopped before" "$WORK/stopped.err" || fail "stopped: exit $rc: $(cat "$WORK/stopped.err")"
start=$(date +%s%N)
err=$(timeout 120 "$READ" --w1 "$WORK/w1" --node "$NODE" --mqtt "$URL" --ha-remove 2>&1)
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
echo "--ha-remove: 100000 presence topics in $ms ms: $err"
[[ $rc -eq 0 && $err == *"withdrew kestrova_${NODE}_w1"* ]] || fail "presence: exit $rc: $err"
left=$(timeout 10 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$BUS/presence/+" --retained-only -W 3 2>/dev/null | wc -l)
((left == 0)) || fail "presence: $left retained topics left"
err=$(timeout 30 "$READ" --w1 "$WORK/w1" --node "$NODE" --mqtt "$URL" --ha-remove 2>&1)
[[ $? -eq 1 && $err == *"holds no Home Assistant config"* ]] || fail "again: $err"

finish
