#!/usr/bin/env bash
# kestrova-read with a key book of a megabyte (44,129 keys) and Home
# Assistant's discovery, against a Mosquitto of its own: the time from its
# start to the bus read (its first listing, the key resting there said on
# standard error; a resting key is no event), to the device config on the
# broker, and from the stop signal to its end; median and worst over the
# rounds. The same without discovery, beside it.
# Usage: bash bench/measure_big_book.sh BUILD_DIR [KESTROVA_READ]
set -euo pipefail
BUILD=$1
READ=${2:-$BUILD/tools/kestrova-read}
WORK=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/broker.sh"
trap 'stop_all $BROKER_PID' EXIT
ROUNDS=${ROUNDS:-10}

PORT=$(free_port)
start_broker_with "listener $PORT"
python3 - "$WORK/keys" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1, 44130):
        f.write("01-%012X K%05d\n" % (i, i))
PY
mkdir -p "$WORK/w1/01-000000000001"

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
summary() {  # NAME VALUES...
  local name=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v name="$name" '{v[NR] = $1} END {
    printf "%-34s median %5d ms  worst %5d ms  (%d rounds)\n", name, v[int((NR + 1) / 2)], v[NR], NR }'
}

for mode in discovery plain; do
  first=()
  config=()
  stop=()
  for round in $(seq "$ROUNDS"); do
    node=big$round$mode
    extra=()
    [[ $mode == discovery ]] && extra=(--ha-discovery)
    : >"$WORK/err"
    started=$(date +%s%N)
    "$READ" --w1 "$WORK/w1" --interval 50 --node "$node" --keys "$WORK/keys" --mqtt "mqtt://127.0.0.1:$PORT" \
      "${extra[@]}" >/dev/null 2>"$WORK/err" &
    reader=$!
    until grep -q "rest on it at the start" "$WORK/err"; do sleep 0.001; done
    first+=("$(ms_since "$started")")
    if [[ $mode == discovery ]]; then
      until [[ -n $(mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "homeassistant/device/kestrova_${node}_w1/config" \
        --retained-only -C 1 -W 1 2>/dev/null) ]]; do :; done
      config+=("$(ms_since "$started")")
    fi
    stopping=$(date +%s%N)
    kill -TERM "$reader"
    wait "$reader" || true
    stop+=("$(ms_since "$stopping")")
  done
  summary "$mode: start to the bus read" "${first[@]}"
  [[ $mode == discovery ]] && summary "$mode: start to the config retained" "${config[@]}"
  summary "$mode: stop signal to the end" "${stop[@]}"
done
