#!/usr/bin/env bash
# Home Assistant's discovery against a real Mosquitto broker: the reader's
# device config, checked against Home Assistant's schema and rendered as it
# would render it; key triggers that follow the key book (within a second,
# with no key touched); presence on a bus; the configs again when Home
# Assistant says online; keys of one name; node and reader pairs that must
# not collide, long device names; a book of a megabyte (the first event within
# a second, three new ones in a row end in the last one's config, the stop
# within five seconds); a flood of online; two processes with one node and
# reader; --ha-remove, presence included.
# Usage: ha_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
PIDS=()
SIM_PID=
source "$SUPPORT/broker.sh"

trap 'stop_all "${PIDS[@]}" $SIM_PID $BROKER_PID' EXIT

PORT=$(free_port)
start_broker_with "listener $PORT"
KEYS=(01-0000016B8E22 0C-000000A1B2C3)
ID=kestrova_door1_tty
CONFIG=homeassistant/device/$ID/config

source "$(dirname "${BASH_SOURCE[0]}")/support/sim.sh"

# The retained message on TOPIC, as a new subscriber sees it ("" when none).
retained() {
  timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$1" --retained-only -C 1 -W 2 2>/dev/null
}
# Waits until the retained config holds TEXT.
await_config() {
  for _ in $(seq 60); do retained "$CONFIG" | grep -q -- "$1" && return 0; sleep 0.1; done
  return 1
}
# Waits until the retained config no longer holds TEXT (a withdrawal goes
# first, the config that leaves the key out a second later).
await_config_without() {
  for _ in $(seq 60); do ! retained "$CONFIG" | grep -q -- "$1" && return 0; sleep 0.1; done
  return 1
}

echo "-- nothing under the prefix without --ha-discovery"
start_sim --number 3 --interval 150 "${KEYS[0]}"
timeout 30 "$READ" --com1 "$WORK/tty" --node door1 --count 1 --mqtt "mqtt://127.0.0.1:$PORT" >/dev/null 2>&1
[[ -z $(timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'homeassistant/#' -W 1 2>/dev/null) ]] ||
  fail "discovery without --ha-discovery"

echo "-- the device config: schema, templates, triggers for the book's keys"
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
# A known key, an unknown one, and a known key whose CRC is wrong.
start_sim --number 3 --interval 300 --repeat "${KEYS[0]}" "${KEYS[1]}" --raw 990000016B8E220103
"$READ" --com1 "$WORK/tty" --node door1 --keys "$WORK/keys" --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery \
  --ha-status-topic ha/birth >/dev/null 2>"$WORK/err" &
reader=$!
PIDS+=($reader)
await_config '"touch_01-0000016b8e22"' || fail "no device config: $(retained "$CONFIG")"
retained "$CONFIG" >"$WORK/config.json"
python3 "$SUPPORT/ha_schema.py" "$WORK/config.json" || fail "the config breaks Home Assistant's schema"
timeout 10 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t kestrova/door1/tty/event -C 3 >"$WORK/payloads" 2>/dev/null
grep -q '"origin"\|"o":{"name":"kestrova-read","sw":"' "$WORK/config.json" || fail "no origin: $(cat "$WORK/config.json")"
grep -q '"dev":{"ids":\["'"$ID"'"\],"name":"Kestrova door1 tty"' "$WORK/config.json" || fail "device: $(cat "$WORK/config.json")"

echo "-- sent again when Home Assistant says online on its own status topic"
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$CONFIG" -v >"$WORK/configs" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 40); do [[ $(wc -l <"$WORK/configs") -ge 1 ]] && break; sleep 0.1; done  # the retained one
mosquitto_pub -h 127.0.0.1 -p "$PORT" -t ha/birth -m online
for _ in $(seq 40); do [[ $(wc -l <"$WORK/configs") -ge 2 ]] && break; sleep 0.1; done
[[ $(wc -l <"$WORK/configs") -ge 2 ]] || fail "the config was not sent again on ha/birth"

echo "-- a flood of online on Home Assistant's status topic: one announcement a second at most"
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$CONFIG" -v >"$WORK/flood" 2>/dev/null &
flood_sub=$!
PIDS+=($flood_sub)
for _ in $(seq 40); do [[ $(wc -l <"$WORK/flood") -ge 1 ]] && break; sleep 0.1; done  # the retained one
started=$(date +%s%N)
yes online | head -n 10000 | mosquitto_pub -h 127.0.0.1 -p "$PORT" -t ha/birth -l
# The last ask is answered within a second; watch a little longer.
sleep 1.5
took=$((($(date +%s%N) - started) / 1000000))
kill "$flood_sub"
sent=$(($(wc -l <"$WORK/flood") - 1))
echo "   10,000 online: $sent config(s) in $took ms"
((sent >= 1 && sent <= took / 1000 + 2)) || fail "10,000 online gave $sent configs in $took ms"

echo "-- two processes with one node and reader on one host: the second is refused (exit 75, tried again), the first stays online"
mkdir -p "$WORK/w1twin"
err=$(timeout 30 "$READ" --w1 "$WORK/w1twin" --node door1 --reader tty --mqtt "mqtt://127.0.0.1:$PORT" \
  --ha-discovery 2>&1 >/dev/null)
code=$?
[[ $code -eq 75 ]] || fail "the second process with door1 tty: exit $code ($err)"
[[ $err == *"node door1 and reader tty are taken on this host"*"--reader"* ]] || fail "the refusal does not name the pair: $err"
[[ $(retained kestrova/door1/tty/status) == online ]] ||
  fail "the first reader's status: $(retained kestrova/door1/tty/status)"
kill -0 "$reader" || fail "the first reader ended"

echo "-- the pair online on the broker from another host (its own lock folder): said, and this one runs"
mkdir -m 0700 -p "$WORK/otherhost"
RUNTIME_DIRECTORY="$WORK/otherhost" "$READ" --w1 "$WORK/w1twin" --node twin --mqtt "mqtt://127.0.0.1:$PORT" \
  >/dev/null 2>&1 &
other=$!
PIDS+=($other)
for _ in $(seq 100); do [[ $(retained kestrova/twin/w1/status) == online ]] && break; sleep 0.1; done
kill -STOP "$other"  # a host that hangs: the connection stands, nothing answers
"$READ" --w1 "$WORK/w1twin" --node twin --mqtt "mqtt://127.0.0.1:$PORT" >/dev/null 2>"$WORK/after.err" &
after=$!
PIDS+=($after)
for _ in $(seq 100); do grep -q "this one goes on" "$WORK/after.err" && break; sleep 0.1; done
grep -q 'kestrova/twin/w1/status says "online"'".*this one goes on" "$WORK/after.err" ||
  fail "after another host's reader: $(cat "$WORK/after.err")"
kill -0 "$after" || fail "the reader beside another host's one ended"
{ kill -KILL "$other"; wait "$other"; } 2>/dev/null
kill -TERM "$after"; wait "$after"

echo "-- the book changes: a trigger added, one withdrawn, without a restart"
printf '0C-000000A1B2C3 Guest\n' >"$WORK/keys.new"
mv "$WORK/keys.new" "$WORK/keys"
await_config '"touch_0c-000000a1b2c3":{"p":"device_automation","automation_type":"trigger"' ||
  fail "the new key's trigger: $(retained "$CONFIG")"
await_config_without '"touch_01-0000016b8e22"' || fail "the old key still in: $(retained "$CONFIG")"
retained "$CONFIG" >"$WORK/config2.json"
# Withdrawn by its platform alone once, then left out of the config that stands.
grep -q '"touch_01-0000016b8e22":{"p":"device_automation"}' "$WORK/configs" ||
  fail "the old key's trigger was not withdrawn: $(cat "$WORK/configs")"
! grep -q '"touch_01-0000016b8e22"' "$WORK/config2.json" || fail "the old key still in: $(cat "$WORK/config2.json")"
python3 "$SUPPORT/ha_schema.py" "$WORK/config2.json" || fail "the changed config breaks Home Assistant's schema"
kill -TERM "$reader"; wait "$reader"

echo "-- a bus: presence, a touch and a removal"
mkdir -p "$WORK/w1"
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
"$READ" --w1 "$WORK/w1" --node door1 --keys "$WORK/keys" --format json --interval 50 \
  --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery >"$WORK/w1.json" 2>/dev/null &
w1reader=$!
PIDS+=($w1reader)
# The key is off until the bus was listed; then it comes.
for _ in $(seq 60); do [[ $(retained kestrova/door1/w1/presence/01-0000016b8e22) == OFF ]] && break; sleep 0.1; done
[[ $(retained kestrova/door1/w1/presence/01-0000016b8e22) == OFF ]] || fail "no presence once the bus was listed"
mkdir -p "$WORK/w1/01-0000016b8e22"
for _ in $(seq 60); do [[ $(retained kestrova/door1/w1/presence/01-0000016b8e22) == ON ]] && break; sleep 0.1; done
[[ $(retained kestrova/door1/w1/presence/01-0000016b8e22) == ON ]] || fail "presence on"
rmdir "$WORK/w1/01-0000016b8e22"
for _ in $(seq 60); do [[ $(retained kestrova/door1/w1/presence/01-0000016b8e22) == OFF ]] && break; sleep 0.1; done
[[ $(retained kestrova/door1/w1/presence/01-0000016b8e22) == OFF ]] || fail "presence off"
retained homeassistant/device/kestrova_door1_w1/config >"$WORK/w1config.json"
grep -q '"presence_01-0000016b8e22":{"p":"binary_sensor"' "$WORK/w1config.json" || fail "no presence sensor: $(cat "$WORK/w1config.json")"
python3 "$SUPPORT/ha_schema.py" "$WORK/w1config.json" || fail "the bus's config breaks Home Assistant's schema"
kill -TERM "$w1reader"; wait "$w1reader"
sed -n 2p "$WORK/w1.json" >>"$WORK/payloads"

echo "-- every template as Home Assistant renders it"
printf 'online\nlost\noffline\n' >"$WORK/statuses"
rendered=$(python3 "$SUPPORT/ha_render.py" "$WORK/config.json" "$WORK/payloads" "$WORK/statuses" 2>&1)
expected="event_type=known w1=01-0000016b8e22 name=Front door tag=01-0000016b8e22 triggers=01-0000016b8e22
event_type=unknown w1=0c-000000a1b2c3 name=None tag= triggers=-
event_type=bad_crc w1=01-0000016b8e22 name=Front door tag= triggers=-
event_type=removal w1=01-0000016b8e22 name=Front door tag= triggers=-
availability online=online
availability lost=offline
availability offline=offline"
# The three keys come in the order the simulator's cycle met them.
[[ $(sort <<<"$rendered") == "$(sort <<<"$expected")" ]] ||
  fail "Home Assistant's templates gave:"$'\n'"$rendered"$'\n'"payloads:"$'\n'"$(cat "$WORK/payloads")"

echo "-- a book change followed within a second with no key touched; an idle reader never wakes"
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
start_sim --interval 100 "${KEYS[0]}"  # one touch, then silence
"$READ" --com1 "$WORK/tty" --node door1 --keys "$WORK/keys" --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery \
  >"$WORK/idle.out" 2>"$WORK/idle.err" &
idle=$!
PIDS+=($idle)
for _ in $(seq 100); do [[ -s $WORK/idle.out ]] && break; sleep 0.05; done
await_config '"subtype":"01-0000016b8e22"' || fail "no config for the idle reader"
# The times the main thread ran (a sleep woken, or a loop that spins): none
# while nothing happens.
switches() { cut -d' ' -f3 "/proc/$idle/task/$idle/schedstat"; }
before=$(switches)
sleep 1  # the idle second that is measured
[[ $(switches) == "$before" ]] || fail "an idle reader woke $(($(switches) - before)) times in a second"
printf '0C-000000A1B2C3 Guest\n' >"$WORK/keys.new"
mv "$WORK/keys.new" "$WORK/keys"
changed=$(date +%s%N)
await_config '"subtype":"0c-000000a1b2c3"' || fail "the book change was not followed: $(retained "$CONFIG")"
took=$((($(date +%s%N) - changed) / 1000000))
((took < 2000)) || fail "the book change took $took ms to reach the broker"
await_config_without '"touch_01-0000016b8e22"' || fail "the old key not left out"
[[ $(wc -l <"$WORK/idle.out") -eq 1 ]] || fail "a touch came in between: $(cat "$WORK/idle.out")"
grep -q "read the key book again: 1 key(s)" "$WORK/idle.err" || fail "not said: $(cat "$WORK/idle.err")"
before=$(switches)
sleep 1  # the idle second that is measured
[[ $(switches) == "$before" ]] || fail "after the change the reader woke $(($(switches) - before)) times in a second"
kill -TERM "$idle"; wait "$idle"

echo "-- keys of one name: two triggers, each known by its key's id"
printf '01-0000016B8E22 Door\n0C-000000A1B2C3 Door\n' >"$WORK/keys"
timeout 30 "$READ" --com1 "$WORK/tty" --node door1 --keys "$WORK/keys" --count 1 --mqtt "mqtt://127.0.0.1:$PORT" \
  --ha-discovery >/dev/null 2>&1
retained "$CONFIG" >"$WORK/twins.json"
python3 "$SUPPORT/ha_schema.py" "$WORK/twins.json" || fail "two keys of one name break Home Assistant's rules"
grep -q '"subtype":"01-0000016b8e22"' "$WORK/twins.json" && grep -q '"subtype":"0c-000000a1b2c3"' \
  "$WORK/twins.json" || fail "the twins: $(cat "$WORK/twins.json")"

echo "-- a key removed while the reader was stopped: withdrawn once at the next start, then left out"
# Each config with the time it came, which the older generations' model needs.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$CONFIG" -F '%U %p' >"$WORK/sequence" 2>/dev/null &
seq_sub=$!
PIDS+=($seq_sub)
for _ in $(seq 40); do [[ $(wc -l <"$WORK/sequence") -ge 1 ]] && break; sleep 0.1; done  # the twins' config
printf '01-0000016B8E22 Door\n' >"$WORK/keys"
for run in 1 2; do
  timeout 30 "$READ" --com1 "$WORK/tty" --node door1 --keys "$WORK/keys" --count 1 --mqtt "mqtt://127.0.0.1:$PORT" \
    --ha-discovery --ha-status-topic ha/birth >/dev/null 2>&1 || fail "run $run: exit $?"
done
retained "$CONFIG" >/dev/null  # the last config is in when a new subscriber sees it
kill "$seq_sub"
withdrawals=$(grep -c '"touch_0c-000000a1b2c3":{"p":"device_automation"}' "$WORK/sequence")
[[ $withdrawals -eq 1 ]] || fail "the removed key withdrawn $withdrawals times: $(cat "$WORK/sequence")"
python3 "$SUPPORT/ha_sequence.py" "$WORK/sequence" || fail "the config sequence breaks a generation's rules"
while read -r config; do
  python3 "$SUPPORT/ha_schema.py" <(printf '%s\n' "${config#* }") || fail "a config of the sequence breaks the schema"
done <"$WORK/sequence"

echo "-- node and reader pairs that a plain _ would join alike are two devices"
for pair in "a_b c" "a b_c"; do
  read -r node reader <<<"$pair"
  timeout 30 "$READ" --com1 "$WORK/tty" --node "$node" --reader "$reader" --count 1 \
    --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery >/dev/null 2>&1 || fail "$node $reader: exit $?"
done
one=$(retained homeassistant/device/kestrova_a_ub__c/config)
two=$(retained homeassistant/device/kestrova_a__b_uc/config)
[[ $one == *'"ids":["kestrova_a_ub__c"]'* && $two == *'"ids":["kestrova_a__b_uc"]'* ]] ||
  fail "colliding pairs: $one / $two"
timeout 30 "$READ" --node a_b --reader c --mqtt "mqtt://127.0.0.1:$PORT" --ha-remove >/dev/null 2>&1
[[ -z $(retained homeassistant/device/kestrova_a_ub__c/config) ]] || fail "--ha-remove left a_b c"
[[ -n $(retained homeassistant/device/kestrova_a__b_uc/config) ]] || fail "--ha-remove of a_b c took a b_c"

echo "-- two device names alike in their first 64 characters are two readers"
LONG=usb-Kestrova_Dual_RS232_Adapter_SN0123456789ABCDEF0123456789ABCDEF
for port in if00-port0 if01-port0; do
  "$SIM" --link "$WORK/$LONG-$port" --interval 100 "${KEYS[0]}" >"$WORK/$port.sim" 2>/dev/null &
  PIDS+=($!)
done
for port in if00-port0 if01-port0; do
  for _ in $(seq 100); do [[ -s $WORK/$port.sim && -L $WORK/$LONG-$port ]] && break; sleep 0.05; done
  timeout 30 "$READ" --com1 "$WORK/$LONG-$port" --node dual --count 1 --mqtt "mqtt://127.0.0.1:$PORT" \
    --ha-discovery >/dev/null 2>&1 || fail "$port: exit $?"
done
readers=$(timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'kestrova/dual/+/status' -v --retained-only -W 2 \
  2>/dev/null | cut -d/ -f3 | sort -u)
[[ $(wc -l <<<"$readers") -eq 2 ]] || fail "the dual adapter's readers: $readers"
while read -r reader; do
  ((${#reader} <= 64)) || fail "reader name past 64 characters: $reader"
  [[ $reader == "${LONG:0:55}"-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f] ]] ||
    fail "no hash of the whole name: $reader"
done <<<"$readers"

echo "-- a book of a megabyte: the first event within a second, the stop within five"
python3 - "$WORK/bigkeys" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1, 44130):
        f.write("01-%012X K%05d\n" % (i, i))
PY
mkdir -p "$WORK/bigw1"
started=$(date +%s%N)
"$READ" --w1 "$WORK/bigw1" --interval 50 --node big --keys "$WORK/bigkeys" --mqtt "mqtt://127.0.0.1:$PORT" \
  --ha-discovery >"$WORK/big.out" 2>"$WORK/big.err" &
big=$!
PIDS+=($big)
# The bus listed and the first key's presence on the broker (the config
# built from the big book meanwhile), then a key that comes is an event.
for _ in $(seq 200); do [[ $(retained kestrova/big/w1/presence/01-000000000001) == OFF ]] && break; sleep 0.01; done
took=$((($(date +%s%N) - started) / 1000000))
[[ $(retained kestrova/big/w1/presence/01-000000000001) == OFF ]] && ((took < 2000)) ||
  fail "the bus listed and announced after $took ms"
mkdir -p "$WORK/bigw1/01-000000000001"
for _ in $(seq 100); do [[ -s $WORK/big.out ]] && break; sleep 0.05; done
[[ -s $WORK/big.out ]] || fail "no event for a key that came"
for _ in $(seq 60); do [[ -n $(retained homeassistant/device/kestrova_big_w1/config) ]] && break; sleep 0.1; done
retained homeassistant/device/kestrova_big_w1/config >"$WORK/big.json"
python3 "$SUPPORT/ha_schema.py" "$WORK/big.json" || fail "the big book's config breaks Home Assistant's rules"
components=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["cmps"]))' "$WORK/big.json")
[[ $components -eq 403 ]] || fail "$components components, not the 3 and 200 keys' trigger and presence"
grep -q "the key book names 44129 keys" "$WORK/big.err" || fail "the big book not said: $(cat "$WORK/big.err")"
# Three new books in a row: the config follows to the last of them, and
# the bus is still read meanwhile (a key that comes is said).
cp "$WORK/bigkeys" "$WORK/bigkeys.first"
for n in 1 2 3; do
  sed "1s/ K00001\$/ First $n/" "$WORK/bigkeys.first" >"$WORK/bigkeys.new"
  mv "$WORK/bigkeys.new" "$WORK/bigkeys"
done
mkdir -p "$WORK/bigw1/01-000000000002"
for _ in $(seq 100); do [[ $(wc -l <"$WORK/big.out") -ge 2 ]] && break; sleep 0.05; done
[[ $(wc -l <"$WORK/big.out") -ge 2 ]] || fail "no event after the big book changed: $(cat "$WORK/big.out")"
for _ in $(seq 60); do
  retained homeassistant/device/kestrova_big_w1/config | grep -q '"name":"First 3 present"' && break
  sleep 0.1
done
retained homeassistant/device/kestrova_big_w1/config >"$WORK/big3.json"
grep -q '"name":"First 3 present"' "$WORK/big3.json" && ! grep -q '"name":"First [12] present"' "$WORK/big3.json" ||
  fail "the config after three new books: $(grep -o '"name":"[^"]*"' "$WORK/big3.json" | head -5)"
stopping=$(date +%s%N)
kill -TERM "$big"; wait "$big"
took=$((($(date +%s%N) - stopping) / 1000000))
((took < 5000)) || fail "the stop took $took ms"

echo "-- --ha-remove of a bus reader: nothing of it stays retained, presence included"
[[ -n $(retained kestrova/big/w1/presence/01-000000000001) ]] ||
  fail "no retained presence to withdraw: $(retained kestrova/big/w1/presence/01-000000000001)"
err=$(timeout 30 "$READ" --w1 "$WORK/bigw1" --node big --mqtt "mqtt://127.0.0.1:$PORT" --ha-remove 2>&1)
[[ $? -eq 0 ]] || fail "--ha-remove of the bus reader: $err"
left=$(timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'kestrova/big/#' -t 'homeassistant/#' -v --retained-only \
  -W 2 2>/dev/null | grep -e '^kestrova/big/' -e kestrova_big_w1)
[[ -z $left ]] || fail "retained after --ha-remove: $(head -c 300 <<<"$left")"

echo "-- --ha-remove: the device and the status withdrawn"
err=$(timeout 30 "$READ" --com1 "$WORK/tty" --node door1 --mqtt "mqtt://127.0.0.1:$PORT" --ha-remove 2>&1)
[[ $? -eq 0 ]] || fail "--ha-remove: $err"
[[ -z $(retained "$CONFIG") && -z $(retained kestrova/door1/tty/status) ]] ||
  fail "still retained after --ha-remove: $(retained "$CONFIG") $(retained kestrova/door1/tty/status)"
[[ -n $(retained homeassistant/device/kestrova_door1_w1/config) ]] || fail "--ha-remove took another reader's config"

finish
