#!/usr/bin/env bash
# A fleet on one broker: 20 readers under 4 node names (each node with the
# same five reader names), all with discovery, a few hundred touches. Every
# event lands once, on its own reader's topics only; no topic is written by
# two processes; stopping one node leaves every other available.
# Usage: fleet_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
SIMS=()
READERS=()
SUB_PID=
source "$(dirname "${BASH_SOURCE[0]}")/support/broker.sh"

trap 'stop_all "${READERS[@]}" "${SIMS[@]}" $SUB_PID $BROKER_PID' EXIT

NODES=(hall garage office shed)
PER_NODE=5
TOUCHES=15   # each reader's
PORT=$(free_port)
start_broker_with "listener $PORT"
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'kestrova/#' -t 'homeassistant/#' -q 1 -v >"$WORK/all" 2>/dev/null &
SUB_PID=$!
# Subscribed before anything is published: a probe comes back through it.
for _ in $(seq 100); do
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -t kestrova/probe -m probe
  grep -q '^kestrova/probe probe$' "$WORK/all" && break
  sleep 0.05
done

# One simulator and one reader for each node and reader name. The devices
# sit in a folder per node, so every node has readers reader-1 to reader-5.
for node in "${NODES[@]}"; do
  mkdir -p "$WORK/$node"
  for n in $(seq "$PER_NODE"); do
    dev=$WORK/$node/reader-$n
    "$SIM" --link "$dev" --interval 40 --repeat 01-0000016B8E22 0C-000000A1B2C3 >"$dev.sim" 2>/dev/null &
    SIMS+=($!)
  done
done
for node in "${NODES[@]}"; do
  for n in $(seq "$PER_NODE"); do
    dev=$WORK/$node/reader-$n
    for _ in $(seq 100); do [[ -s $dev.sim && -L $dev ]] && break; sleep 0.05; done
    "$READ" --com1 "$dev" --node "$node" --format json --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery \
      --count "$TOUCHES" >"$dev.out" 2>"$dev.err" &
    READERS+=($!)
  done
done

echo "-- every reader reads its touches and ends"
for pid in "${READERS[@]}"; do
  wait "$pid" || fail "a reader ended with $?"
done
READERS=()
total=$((${#NODES[@]} * PER_NODE * TOUCHES))
for _ in $(seq 200); do (($(grep -c '/event {' "$WORK/all") >= total)) && break; sleep 0.05; done

echo "-- each event once, on its own reader's topic; each topic one process's"
python3 - "$WORK" "$total" "${NODES[@]}" <<'PY' || fail "the fleet's topics are mixed"
import json, os, sys
work, total, nodes = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
problems = []
events = {}
status_writers = {}
for line in open(os.path.join(work, "all")):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic.endswith("/event"):
        record = json.loads(payload)
        # The device the event came from names its node and reader.
        node, reader = record["device"].split("/")[-2:]
        if topic != f"kestrova/{node}/{reader}/event":
            problems.append(f"{record['device']}'s event on {topic}")
        if record["id"] in events:
            problems.append(f"event {record['id']} came twice")
        events[record["id"]] = topic
    elif topic.startswith("homeassistant/device/"):
        config = json.loads(payload) if payload else {}
        ident = topic.split("/")[2]
        for component in config.get("cmps", {}).values():
            for key in ("state_topic", "topic"):
                if key in component and not component[key].startswith("kestrova/" + "/".join(ident.split("_")[1:3]) + "/"):
                    problems.append(f"{ident} points at {component[key]}")
written = {}
for node in nodes:
    for name in os.listdir(os.path.join(work, node)):
        if name.endswith(".out"):
            for line in open(os.path.join(work, node, name)):
                record = json.loads(line)
                if written.setdefault(record["id"], name) != name:
                    problems.append(f"id {record['id']} from two readers")
if set(written) != set(events):
    problems.append(f"{len(written)} written, {len(events)} at the broker, not the same")
if len(events) != total:
    problems.append(f"{len(events)} events, not {total}")
configs = {l.split(" ")[0] for l in open(os.path.join(work, "all")) if l.startswith("homeassistant/device/")}
if len(configs) != len(nodes) * 5:
    problems.append(f"{len(configs)} device configs, not {len(nodes) * 5}")
for p in problems[:10]:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

echo "-- one node stops; every other stays available"
for node in "${NODES[@]}"; do
  for n in $(seq "$PER_NODE"); do
    "$READ" --com1 "$WORK/$node/reader-$n" --node "$node" --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery \
      >/dev/null 2>&1 &
    READERS+=($!)
  done
done
status() { timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "kestrova/$1/$2/status" --retained-only -C 1 -W 2 2>/dev/null; }
all_say() {  # NODE... STATUS
  local want=${*: -1} node n
  for node in "${@:1:$#-1}"; do
    for n in $(seq "$PER_NODE"); do [[ $(status "$node" "reader-$n") == "$want" ]] || return 1; done
  done
}
for _ in $(seq 100); do all_say "${NODES[@]}" online && break; sleep 0.1; done
all_say "${NODES[@]}" online || fail "not every reader came online"
for i in $(seq 0 $((PER_NODE - 1))); do kill -TERM "${READERS[$i]}"; done  # the first node's
for i in $(seq 0 $((PER_NODE - 1))); do wait "${READERS[$i]}"; done
all_say "${NODES[0]}" offline || fail "the stopped node is not offline"
all_say "${NODES[@]:1}" online || fail "stopping ${NODES[0]} took another node offline"

finish
