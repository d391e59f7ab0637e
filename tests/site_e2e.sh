#!/usr/bin/env bash
# A site of buildings: 3 building brokers, each bridged by Mosquitto's own
# bridge (QoS 1, a persistent bridge session) to a central broker where
# Home Assistant would run; 10 readers in each building on simulated
# readers. The line between the buildings and the centre is cut for 30 s,
# and one building's broker is restarted meanwhile. Every event reaches the
# central broker once per reader, in the reader's order, with its id; every
# reader's device config is there too, and Home Assistant's "online" at the
# centre reaches every reader, which announces itself again.
# Usage: site_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
SITE=$WORK
PIDS=()
READERS=()
source "$SUPPORT/broker.sh"

# KEEP_WORK=1 keeps the brokers' logs and every reader's events.
trap 'stop_all "${READERS[@]}" "${PIDS[@]}"' EXIT
[[ ${KEEP_WORK:-} == 1 ]] && trap 'WORK=/nonexistent stop_all "${READERS[@]}" "${PIDS[@]}"; echo "kept $SITE"' EXIT

BUILDINGS=(1 2 3)
PER_BUILDING=10
CUT=$SITE/cut

# The central broker: Home Assistant's, with a subscriber of its own that
# keeps its session (-c), as Home Assistant's MQTT client does.
CENTRAL=$(free_port)
# The burst after a cut (30 readers' 30 s at once) must not overflow what
# the centre keeps for a subscriber that falls behind (1000 by default).
WORK=$SITE/central start_broker_with "listener $CENTRAL" "max_queued_messages 100000"
PIDS+=($BROKER_PID)
mosquitto_sub -h 127.0.0.1 -p "$CENTRAL" -c -i site-central -q 1 -v -t 'kestrova/+/+/event' -t kestrova/probe \
  >"$SITE/central.events" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 100); do
  mosquitto_pub -h 127.0.0.1 -p "$CENTRAL" -t kestrova/probe -m probe -q 1
  grep -q '^kestrova/probe probe$' "$SITE/central.events" && break
  sleep 0.05
done

# Each building: a relay that stands for the line to the centre, and the
# building's broker bridged through it.
declare -A BROKER BROKER_PORT
# No limit on what is in flight: with one (20 by default, or 1), Mosquitto
# 2.0 lets the first message after the bridge reconnects overtake what it
# queued during the cut (it looks at the in-flight quota alone).
bridge_config() {  # BUILDING PORT RELAY_PORT
  printf '%s\n' "listener $2" "max_queued_messages 100000" "max_inflight_messages 0" \
    "connection central-$1" "address 127.0.0.1:$3" "remote_clientid site-bridge-$1" \
    "cleansession false" "restart_timeout 1 2" "keepalive_interval 5" \
    "topic kestrova/# out 1" "topic homeassistant/device/# out 1" "topic homeassistant/status in 1"
}
start_building() {  # BUILDING
  local b=$1 lines
  mapfile -t lines < <(bridge_config "$b" "${BROKER_PORT[$b]}" "${RELAY_PORT[$b]}")
  WORK=$SITE/b$b start_broker_with "${lines[@]}"
  BROKER[$b]=$BROKER_PID
  PIDS+=($BROKER_PID)
}
declare -A RELAY_PORT
for b in "${BUILDINGS[@]}"; do
  RELAY_PORT[$b]=$(free_port)
  python3 "$SUPPORT/relay.py" "${RELAY_PORT[$b]}" "$CENTRAL" "$CUT" >"$SITE/relay$b" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do grep -q ready "$SITE/relay$b" && break; sleep 0.05; done
  BROKER_PORT[$b]=$(free_port)
  start_building "$b"
done

echo "-- 30 readers, 10 in each building, with Home Assistant's discovery"
for b in "${BUILDINGS[@]}"; do
  mkdir -p "$SITE/building$b"
  for n in $(seq "$PER_BUILDING"); do
    "$SIM" --link "$SITE/building$b/reader-$n" --interval 400 --repeat 01-0000016B8E22 0C-000000A1B2C3 \
      >"$SITE/building$b/reader-$n.sim" 2>/dev/null &
    PIDS+=($!)
  done
done
for b in "${BUILDINGS[@]}"; do
  for n in $(seq "$PER_BUILDING"); do
    dev=$SITE/building$b/reader-$n
    for _ in $(seq 100); do [[ -s $dev.sim && -L $dev ]] && break; sleep 0.05; done
    "$READ" --com1 "$dev" --node "building$b" --format json --mqtt "mqtt://127.0.0.1:${BROKER_PORT[$b]}" \
      --ha-discovery >"$dev.out" 2>"$dev.err" &
    READERS+=($!)
  done
done
sleep 5

echo "-- Home Assistant's online at the centre reaches every building: each reader announces again"
mosquitto_sub -h 127.0.0.1 -p "$CENTRAL" -t 'homeassistant/device/+/config' -F '%r %t' >"$SITE/configs" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 600); do (($(grep -c '^1 ' "$SITE/configs") >= 30)) && break; sleep 0.05; done
mosquitto_pub -h 127.0.0.1 -p "$CENTRAL" -t homeassistant/status -m online -q 1
for _ in $(seq 300); do (($(grep -c '^0 ' "$SITE/configs") >= 30)) && break; sleep 0.1; done
again=$(grep '^0 ' "$SITE/configs" | sort -u | wc -l)
((again == 30)) || fail "$again readers announced again, not 30"

echo "-- the line to the centre cut for 30 s; building 2's broker restarted meanwhile"
# The sleeps from here are the scenario's timeline, not waits for an event.
touch "$CUT"
sleep 1
during=$(grep -c '/event {' "$SITE/central.events")
sleep 9
kill -TERM "${BROKER[2]}"
wait "${BROKER[2]}" 2>/dev/null
sleep 2
start_building 2
sleep 18
(($(grep -c '/event {' "$SITE/central.events") == during)) || fail "events reached the centre through the cut"
rm -f "$CUT"
sleep 5

echo "-- the readers stop; everything they read reaches the centre"
for pid in "${READERS[@]}"; do kill -TERM "$pid"; done
for pid in "${READERS[@]}"; do wait "$pid" || fail "a reader ended with $?"; done
READERS=()
total=$(cat "$SITE"/building*/reader-*.out | wc -l)
for _ in $(seq 600); do (($(grep -c '/event {' "$SITE/central.events") >= total)) && break; sleep 0.1; done
echo "$total events read, $(grep -c '/event {' "$SITE/central.events") at the centre"

python3 - "$SITE" "${#BUILDINGS[@]}" "$PER_BUILDING" <<'PY' || fail "the centre did not get every event once, in order"
import json, os, sys
site, buildings, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
problems = []
central = {}
for line in open(os.path.join(site, "central.events")):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic.endswith("/event"):
        central.setdefault(topic, []).append(json.loads(payload)["id"])
repeats = 0
for b in range(1, buildings + 1):
    for n in range(1, per + 1):
        name = os.path.join(site, f"building{b}", f"reader-{n}.out")
        read = [json.loads(line)["id"] for line in open(name)]
        got = central.get(f"kestrova/building{b}/reader-{n}/event", [])
        # QoS 1 is at least once: a message whose acknowledgement was lost
        # in a cut comes again, and its id tells it for a repeat.
        once = list(dict.fromkeys(got))
        repeats += len(got) - len(once)
        if not read:
            problems.append(f"building{b}/reader-{n} read nothing")
        elif once != read:
            missing = [i for i in read if i not in set(got)]
            ordered = [i for i in once if i in set(read)] == [i for i in read if i in set(got)]
            problems.append(f"building{b}/reader-{n}: read {len(read)}, the centre got {len(once)} once;"
                            f" missing {missing[:3]}...{missing[-2:]} ({len(missing)}),"
                            f" in the reader's order: {ordered}")
print(f"{repeats} repeats told by their ids")
for p in problems[:12]:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

configs=$(timeout 10 mosquitto_sub -h 127.0.0.1 -p "$CENTRAL" -t 'homeassistant/device/+/config' --retained-only \
  -v -W 3 2>/dev/null | grep -c '"cmps"')
[[ $configs -eq $((${#BUILDINGS[@]} * PER_BUILDING)) ]] || fail "$configs device configs at the centre, not 30"

finish
