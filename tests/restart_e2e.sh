#!/usr/bin/env bash
# Restarts open no door, against a real Mosquitto, a fake w1 folder and an
# owserver started here: bus readers restarted three times with keys
# resting publish no touch and no OFF, nor when the broker restarts or Home
# Assistant says online; a key removed while the reader and the broker were
# both down is withdrawn when the broker comes, as every generation of Home
# Assistant's discovery needs; a retained config under the id 1.1.0 gave is
# gone after the first start, and --ha-remove removes both; a rename, a
# swap and a chain of renames leave every trigger as it was; two edits
# 20 ms apart both reach Home Assistant. The sequences of configs are
# checked with support/ha_sequence.py and support/ha_schema.py.
# Usage: restart_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
PIDS=()
OW_PID=
source "$SUPPORT/broker.sh"
trap 'stop_all "${PIDS[@]}" $OW_PID $BROKER_PID' EXIT

PORT=$(free_port)
OW_PORT=$(free_port)
OWSERVER=$(command -v owserver || echo /usr/bin/owserver)
URL=mqtt://127.0.0.1:$PORT
start_broker_with "listener $PORT"

retained() {
  timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$1" --retained-only -C 1 -W 2 2>/dev/null
}
await_retained() {  # TOPIC PATTERN
  for _ in $(seq 100); do retained "$1" | grep -q -- "$2" && return 0; sleep 0.1; done
  return 1
}
# Subscribes to FILTER into FILE (each message with its topic), and waits
# until the subscription stands: a message of our own came back.
subscribe() {
  local mark="mark-$RANDOM$RANDOM"
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$1" -t "restart-e2e/$mark" -v -F '%U %t %p' >>"$2" 2>/dev/null &
  PIDS+=($!)
  for _ in $(seq 100); do
    mosquitto_pub -h 127.0.0.1 -p "$PORT" -t "restart-e2e/$mark" -m x 2>/dev/null
    grep -q "restart-e2e/$mark" "$2" && return 0
    sleep 0.05
  done
  fail "no subscription to $1"
}
# The configs of TOPIC in FILE, one a line with the time it came.
configs_of() {
  awk -v topic="$2" '$2 == topic && NF >= 3 { print $1 " " substr($0, length($1) + length($2) + 3) }' "$1"
}
# Checks a sequence of configs against every generation's rules and each
# config against the schema.
check_sequence() {  # WHAT FILE
  python3 "$SUPPORT/ha_sequence.py" "$2" || fail "$1: the configs break a generation's rules: $(cut -c1-300 "$2")"
  while read -r _ config; do
    python3 "$SUPPORT/ha_schema.py" <(printf '%s\n' "$config") || fail "$1: a config breaks the schema"
  done <"$2"
}

echo "-- bus readers restarted three times with keys resting: no touch, no OFF"
mkdir -p "$WORK/w1/01-0000016b8e22" "$WORK/w1/0c-000000a1b2c3"
printf '01-0000016B8E22 Front door\n0C-000000A1B2C3 Back door\n' >"$WORK/keys.w1"
printf '01-0000FE010000 Gate\n0C-0001F30C0000 Shed\n' >"$WORK/keys.owserver"
"$OWSERVER" --tester=01,0C -p "127.0.0.1:$OW_PORT" --foreground --error_level=0 >/dev/null 2>&1 &
OW_PID=$!
for _ in $(seq 100); do port_open "$OW_PORT" && break; sleep 0.05; done
subscribe 'kestrova/#' "$WORK/bus"
# One run of each bus reader: until this run has published its keys'
# presence and said the bus at the start, then a stop. (What earlier runs
# left, on the broker and in the files, is counted first.)
run_bus() {  # SOURCE-OPTION SOURCE NAME W1...
  local option=$1 source=$2 name=$3 err="$WORK/$3.err"
  shift 3
  local w1 ons=() said
  for w1 in "$@"; do ons+=("$(grep -c " kestrova/hall/$name/presence/$w1 ON\$" "$WORK/bus")"); done
  said=$(grep -c "rest on it at the start" "$err" 2>/dev/null)
  "$READ" "$option" "$source" --node hall --keys "$WORK/keys.$name" --interval 50 --mqtt "$URL" --ha-discovery \
    --ha-status-topic ha/birth >>"$WORK/$name.out" 2>>"$err" &
  local reader=$!
  PIDS+=($reader)
  local i=0
  for w1 in "$@"; do
    await matches_past "$WORK/bus" " kestrova/hall/$name/presence/$w1 ON\$" "${ons[i++]}" ||
      fail "$name: $w1 not ON: $(tail -3 "$err")"
  done
  await matches_past "$err" "rest on it at the start" "${said:-0}" || fail "$name: the bus at the start not said"
  if [[ ${ASK_ONLINE:-} == yes ]]; then
    mosquitto_pub -h 127.0.0.1 -p "$PORT" -t ha/birth -m online
    sleep 1.5  # the config again within a second; a touch or an OFF would come with it
  fi
  kill -TERM "$reader"
  wait "$reader" || fail "$name: exit $?"
}
for run in 1 2 3; do
  ASK_ONLINE=$([[ $run == 2 ]] && echo yes) run_bus --w1 "$WORK/w1" w1 01-0000016b8e22 0c-000000a1b2c3
  ASK_ONLINE=$([[ $run == 2 ]] && echo yes) run_bus --owserver "127.0.0.1:$OW_PORT" owserver 01-0000fe010000 \
    0c-0001f30c0000
done
grep ' kestrova/hall/[a-z0-9]*/event ' "$WORK/bus" && fail "a restart published a touch"
[[ -s $WORK/w1.out || -s $WORK/owserver.out ]] && fail "a restart wrote an event: $(cat "$WORK/w1.out" "$WORK/owserver.out")"
grep -q ' kestrova/hall/[a-z0-9]*/presence/[0-9a-f-]* OFF$' "$WORK/bus" &&
  fail "a restart published OFF: $(grep ' OFF$' "$WORK/bus" | head -3)"
[[ $(grep -c ' kestrova/hall/w1/presence/01-0000016b8e22 ON$' "$WORK/bus") -eq 3 ]] ||
  fail "presence not once a run: $(grep presence "$WORK/bus")"
# The broker restarted under a running reader: its presence goes again, the same.
"$READ" --w1 "$WORK/w1" --node hall --keys "$WORK/keys.w1" --interval 50 --mqtt "$URL" --ha-discovery \
  >"$WORK/w1b.out" 2>"$WORK/w1b.err" &
reader=$!
PIDS+=($reader)
await_text "$WORK/w1b.err" "rest on it at the start" || fail "the bus at the start not said"
stop_broker
start_broker_with "listener $PORT"
: >"$WORK/bus2"
subscribe 'kestrova/#' "$WORK/bus2"
await_retained kestrova/hall/w1/status online || fail "the reader did not come back to the broker"
sleep 1  # a touch or an OFF would come with the connection
kill -TERM "$reader"
wait "$reader"
grep -q -e ' OFF$' -e '/event ' "$WORK/bus2" && fail "the broker's restart gave: $(grep -e ' OFF$' -e '/event ' "$WORK/bus2")"
[[ -s $WORK/w1b.out ]] && fail "the broker's restart gave an event: $(cat "$WORK/w1b.out")"
kill "$OW_PID"; wait "$OW_PID" 2>/dev/null; OW_PID=

echo "-- a key removed while the reader and the broker were both down: withdrawn when the broker comes"
CONFIG=homeassistant/device/kestrova_hall_w1/config
await_retained "$CONFIG" '"touch_0c-000000a1b2c3"' || fail "the key to remove was never announced"
before=$(retained "$CONFIG")
stop_broker
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
"$READ" --w1 "$WORK/w1" --node hall --keys "$WORK/keys" --interval 50 --mqtt "$URL" --ha-discovery \
  >"$WORK/down.out" 2>"$WORK/down.err" &
reader=$!
PIDS+=($reader)
await_text "$WORK/down.err" "rest on it at the start" || fail "the reader did not read with the broker away"
start_broker_with "listener $PORT"
: >"$WORK/down.sub"
subscribe "$CONFIG" "$WORK/down.sub"
# The reader tries the broker again within 10 s; the withdrawal comes a
# second after the config of its connection, and the stop sends the config
# that stands a second after it.
for _ in $(seq 300); do grep -q '"touch_0c-000000a1b2c3":{"p":"device_automation"}' "$WORK/down.sub" && break; sleep 0.1; done
kill -TERM "$reader"
wait "$reader"
{
  echo "0 $before"  # what Home Assistant had from before
  configs_of "$WORK/down.sub" "$CONFIG"
} >"$WORK/down.seq"
grep -q '"touch_0c-000000a1b2c3":{"p":"device_automation"}' "$WORK/down.seq" ||
  fail "the removed key was not withdrawn: $(cut -c1-200 "$WORK/down.seq")"
retained "$CONFIG" | grep -q '"touch_0c-000000a1b2c3"' && fail "the removed key still stands"
check_sequence "a key removed while both were down" "$WORK/down.seq"

echo "-- a retained config under 1.1.0's id for door_1 and r1 is gone after the first start; --ha-remove removes both"
OLD=homeassistant/device/kestrova_door_1_r1/config
NEW=homeassistant/device/kestrova_door_u1__r1/config
old_config='{"dev":{"ids":["kestrova_door_1_r1"],"name":"Kestrova door_1 r1"},"o":{"name":"kestrova-read","sw":"1.1.0"},"cmps":{"tag":{"p":"tag","topic":"kestrova/door_1/r1/event"}}}'
mosquitto_pub -h 127.0.0.1 -p "$PORT" -t "$OLD" -r -m "$old_config"
await_retained "$OLD" kestrova_door_1_r1 || fail "the 1.1.0 config was not put on the broker"
"$READ" --w1 "$WORK/w1" --node door_1 --reader r1 --keys "$WORK/keys" --mqtt "$URL" --ha-discovery \
  >/dev/null 2>"$WORK/old.err" &
reader=$!
PIDS+=($reader)
await_retained "$NEW" touch_ || fail "no config under today's id"
for _ in $(seq 50); do [[ -z $(retained "$OLD") ]] && break; sleep 0.1; done
[[ -z $(retained "$OLD") ]] || fail "1.1.0's config stands: $(retained "$OLD")"
kill -TERM "$reader"
wait "$reader"
mosquitto_pub -h 127.0.0.1 -p "$PORT" -t "$OLD" -r -m "$old_config"
await_retained "$OLD" kestrova_door_1_r1 || fail "the 1.1.0 config was not put back"
timeout 30 "$READ" --w1 "$WORK/w1" --node door_1 --reader r1 --mqtt "$URL" --ha-remove >/dev/null 2>&1 ||
  fail "--ha-remove: exit $?"
[[ -z $(retained "$OLD") && -z $(retained "$NEW") ]] || fail "after --ha-remove: $(retained "$OLD") $(retained "$NEW")"

echo "-- a rename, a swap and a chain of renames keep every trigger; two edits 20 ms apart both reach Home Assistant"
printf '01-0000016B8E22 Alice\n0C-000000A1B2C3 Bob\n01-0000FE010000 Carol\n' >"$WORK/keys"
: >"$WORK/names.sub"
subscribe "$CONFIG" "$WORK/names.sub"
"$READ" --w1 "$WORK/w1" --node hall --keys "$WORK/keys" --interval 50 --mqtt "$URL" --ha-discovery \
  >"$WORK/names.out" 2>"$WORK/names.err" &
reader=$!
PIDS+=($reader)
await_retained "$CONFIG" '"name":"Carol present"' || fail "no config for the three keys"
edit() {  # BOOK-TEXT AWAITED
  printf "$1" >"$WORK/keys.new"
  mv "$WORK/keys.new" "$WORK/keys"
  await_retained "$CONFIG" "$2" || fail "the edit to $2 did not reach the broker"
}
edit '01-0000016B8E22 Alicia\n0C-000000A1B2C3 Bob\n01-0000FE010000 Carol\n' '"name":"Alicia present"'
edit '01-0000016B8E22 Alicia\n0C-000000A1B2C3 Carol\n01-0000FE010000 Bob\n' '"name":"Bob present","unique_id":"kestrova_hall_w1_presence_01-0000fe010000"'
edit '01-0000016B8E22 Alicia\n0C-000000A1B2C3 Caroline\n01-0000FE010000 Carol\n' '"name":"Caroline present"'
printf '01-0000016B8E22 Alicia\n0C-000000A1B2C3 Caroline\n01-0000FE010000 Carol\n01-000000000004 Dan\n' \
  >"$WORK/keys.new"
mv "$WORK/keys.new" "$WORK/keys"
sleep 0.02  # the second edit 20 ms after the first
printf '01-0000016B8E22 Alicia\n0C-000000A1B2C3 Caroline\n01-0000FE010000 Carol\n01-000000000004 Dan\n01-000000000005 Eve\n' \
  >"$WORK/keys.new"
mv "$WORK/keys.new" "$WORK/keys"
await_retained "$CONFIG" '"touch_01-000000000005"' || fail "the second quick edit did not reach the broker"
retained "$CONFIG" | grep -q '"touch_01-000000000004"' || fail "the first quick edit is not in the config"
kill -TERM "$reader"
wait "$reader"
configs_of "$WORK/names.sub" "$CONFIG" >"$WORK/names.seq"
for w1 in 01-0000016b8e22 0c-000000a1b2c3 01-0000fe010000; do
  subtypes=$(grep -o "\"touch_$w1\":{[^}]*}" "$WORK/names.seq" | grep -o '"subtype":"[^"]*"' | sort -u)
  [[ $subtypes == "\"subtype\":\"$w1\"" ]] || fail "the trigger of $w1 changed: $subtypes"
done
check_sequence "renames and quick edits" "$WORK/names.seq"

finish
