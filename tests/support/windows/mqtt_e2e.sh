#!/usr/bin/env bash
# kestrova-read.exe --mqtt under Wine against the Linux kestrova-sim and a
# Mosquitto of the test's own on a free loopback port: COM1 of the prefix
# linked to the simulator's pseudo-terminal, and to nothing else. Each
# key's event reaches the broker once, in order, as standard output has
# it; Home Assistant's device config is announced; a clean end leaves
# "offline" retained; Ctrl-C (SIGINT, which Wine
# hands to the console control handler) ends a reader that is connected
# within 5 s, with "offline" on the broker, and one whose broker takes the
# connection and never answers, with the events not sent said. Run by scripts/windows.sh, in
# its prefix, with its Wine server up.
# Usage: mqtt_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
own_cleanup() {
  [[ -n ${BROKER_PID:-} ]] && kill "$BROKER_PID" 2>/dev/null
}

wine_start_checked

PORT=$(free_port)
source "$HERE/../broker.sh"
start_broker_with "listener $PORT"
# The node is given: Wine's host name is the machine's, whatever it is.
NODE=winetest
URL=mqtt://127.0.0.1:$PORT

# Subscribes to every reader's events under the node, topic and payload a
# line, into $1; returns once the subscription stands (its own probe came
# back through it).
subscribe_events() {
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "kestrova/$NODE/+/event" -t "kestrova/$NODE/probe-sub" -q 1 -v \
    >"$1" 2>/dev/null &
  PIDS+=($!)
  for _ in $(seq 50); do
    mosquitto_pub -h 127.0.0.1 -p "$PORT" -t "kestrova/$NODE/probe-sub" -m here 2>/dev/null
    grep -q probe-sub "$1" && return
    sleep 0.1
  done
  fail "the subscription did not stand"
}

# The events' payloads as the broker gave them, and their topics.
payloads() {
  grep -v probe-sub "$1" | cut -d' ' -f2-
}
topics() {
  grep -v probe-sub "$1" | cut -d' ' -f1 | sort -u
}

# The retained status of the reader (its topic found from its events).
status() {
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "kestrova/$NODE/+/status" -C 1 -W 3 2>/dev/null
}

KEYS=(01-0000016B8E22 0C-000000A1B2C3 08-00000042F00D 10-0008019E3B5A)

echo "-- four keys through COM1 to the broker, once each, in order"
subscribe_events "$WORK/sub1"
start_sim --number 3 --interval 150 "${KEYS[@]}"
timeout 60 wine "$READ" --com1 COM1 --count 4 --format json --node "$NODE" --mqtt "$URL" --ha-discovery \
  >"$WORK/out1" 2>"$WORK/err1"
rc=$?
[[ $rc -eq 0 ]] || fail "kestrova-read.exe --mqtt exited $rc: $(cat "$WORK/err1")"
[[ $(wc -l <"$WORK/out1") -eq 4 ]] || fail "standard output: $(cat "$WORK/out1") $(cat "$WORK/err1")"
for _ in $(seq 50); do [[ $(payloads "$WORK/sub1" | wc -l) -ge 4 ]] && break; sleep 0.1; done
[[ $(payloads "$WORK/sub1") == "$(cat "$WORK/out1")" ]] ||
  fail "the broker got:"$'\n'"$(cat "$WORK/sub1")"$'\n'"standard output:"$'\n'"$(cat "$WORK/out1")"
[[ $(topics "$WORK/sub1" | wc -l) -eq 1 && $(topics "$WORK/sub1") == "kestrova/$NODE/"*"/event" ]] ||
  fail "event topics: $(topics "$WORK/sub1")"
[[ $(status) == offline ]] || fail "after a clean end the status is '$(status)'"
config=$(mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "homeassistant/device/+/config" -C 1 -W 3 2>/dev/null)
[[ $config == '{"dev":{"ids":["kestrova_'"$NODE"'_'* ]] || fail "Home Assistant's config: $config"

echo "-- Ctrl-C ends a connected reader within 5 s, \"offline\" on the broker"
subscribe_events "$WORK/sub2"
start_sim --number 3 --interval 200 --repeat "${KEYS[1]}"
wine "$READ" --com1 COM1 --format json --node "$NODE" --mqtt "$URL" >"$WORK/out2" 2>"$WORK/err2" &
READ_PID=$!
for _ in $(seq 300); do
  [[ $(status) == online && -s $WORK/out2 ]] && break
  sleep 0.1
done
[[ $(status) == online ]] || fail "not online before the stop: $(cat "$WORK/err2")"
[[ -s $WORK/out2 ]] || fail "no key before the stop: $(cat "$WORK/err2")"
interrupt_reader 0 "$WORK/err2"
[[ $(status) == offline ]] || fail "after Ctrl-C the status is '$(status)'"
# What standard output had went to the broker, once each, in order.
for _ in $(seq 50); do [[ $(payloads "$WORK/sub2" | wc -l) -ge $(wc -l <"$WORK/out2") ]] && break; sleep 0.1; done
[[ $(payloads "$WORK/sub2") == "$(cat "$WORK/out2")" ]] ||
  fail "the broker got:"$'\n'"$(cat "$WORK/sub2")"$'\n'"standard output:"$'\n'"$(cat "$WORK/out2")"

echo "-- Ctrl-C ends a reader whose broker never answers within 5 s"
SILENT=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
print("ready", flush=True)
time.sleep(600)' "$SILENT" >"$WORK/silent" &
PIDS+=($!)
for _ in $(seq 50); do [[ -s $WORK/silent ]] && break; sleep 0.1; done
start_sim --number 3 --interval 200 --repeat "${KEYS[2]}"
wine "$READ" --com1 COM1 --node "$NODE" --mqtt "mqtt://127.0.0.1:$SILENT" >"$WORK/out3" 2>"$WORK/err3" &
READ_PID=$!
for _ in $(seq 300); do
  [[ -s $WORK/out3 ]] && break
  sleep 0.1
done
[[ -s $WORK/out3 ]] || fail "no key before the stop: $(cat "$WORK/err3")"
interrupt_reader 1 "$WORK/err3" &&
  { grep -q "events were not sent to the broker" "$WORK/err3" || fail "what was not sent: $(cat "$WORK/err3")"; }

wine_ports_check || fail "a COM port names a serial device"
finish
