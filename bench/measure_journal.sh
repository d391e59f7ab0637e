#!/usr/bin/env bash
# The journal's replay: N events (100,000 unless given) that wait for the
# broker, sent by kestrova-read to a Mosquitto of this script's own on a
# free loopback port, in events a second.
# Usage: bash bench/measure_journal.sh BUILD_DIR [N]
set -euo pipefail
BUILD=$(cd "$1" && pwd)
COUNT=${2:-100000}
source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/e2e.sh"
WORK=$(mktemp -d -p "$BUILD")
source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/broker.sh"
trap 'kill $READER $SIM $BROKER_PID 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
READER=
SIM=
PORT=$(free_port)

"$BUILD/bench/journal_bench" --make "$WORK/journal.db" "$COUNT"
start_broker_with "listener $PORT"
"$BUILD/tools/kestrova-sim" --link "$WORK/tty" --interval 3600000 >"$WORK/sim.out" 2>/dev/null &
SIM=$!
until [[ -s $WORK/sim.out ]]; do sleep 0.01; done
waiting() { sqlite3 -cmd ".timeout 5000" "file:$WORK/journal.db?mode=ro" "SELECT count(*) FROM events WHERE pending = 1"; }
start=$(date +%s%N)
"$BUILD/tools/kestrova-read" --com1 "$WORK/tty" --journal "$WORK/journal.db" \
  --mqtt "mqtt://127.0.0.1:$PORT" >/dev/null 2>"$WORK/err" &
READER=$!
while (($(waiting) > 0)); do sleep 0.05; done
ms=$((($(date +%s%N) - start) / 1000000))
echo "replay: $COUNT events to the broker in $ms ms: $((COUNT * 1000 / ms)) events/s"
