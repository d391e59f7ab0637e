#!/usr/bin/env bash
# kestrova-read at start: its resident memory once the reader is awake,
# beside a program that only starts the same libraries (idle_baseline), the
# time from its start to the wake byte on a simulated reader, and what it
# loads: the size of the program and every shared library it maps.
# Usage: bash bench/measure_reader.sh BUILD_DIR [KESTROVA_READ]
set -euo pipefail
BUILD=$1
READ=${2:-$BUILD/tools/kestrova-read}
SIM=$BUILD/tools/kestrova-sim
BASELINE=$BUILD/bench/idle_baseline
WORK=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$WORK"' EXIT
ROUNDS=${ROUNDS:-5}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

"$BASELINE" >"$WORK/baseline.out" &
pids+=($!)
base=$!
until [[ -s $WORK/baseline.out ]]; do sleep 0.01; done
base_kb=$(rss_kb "$base")

reader_kb=()
wake_ms=()
for round in $(seq "$ROUNDS"); do
  : >"$WORK/sim.out"
  "$SIM" --link "$WORK/tty" --interval 60000 >"$WORK/sim.out" 2>"$WORK/sim.err" &
  sim=$!
  until [[ -s $WORK/sim.out ]]; do sleep 0.01; done
  start=$(date +%s%N)
  "$READ" --com1 "$WORK/tty" >/dev/null 2>&1 &
  reader=$!
  until grep -q "wake byte" "$WORK/sim.err"; do sleep 0.001; done
  wake_ms+=($((($(date +%s%N) - start) / 1000000)))
  sleep 0.5  # settled: the reader waits on its line
  reader_kb+=("$(rss_kb "$reader")")
  kill "$reader" "$sim"
  wait "$reader" "$sim" 2>/dev/null || true
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
loaded_kb() {
  local total=0 size
  for file in "$1" $(ldd "$1" | awk '/=> \// {print $3} /^\t\/lib/ {print $1}'); do
    size=$(stat -L -c %s "$file")
    total=$((total + size))
  done
  echo $((total / 1024))
}

r=$(median "${reader_kb[@]}")
echo "resident after start: kestrova-read $((r / 1024)).$((r % 1024 * 10 / 1024)) MB, idle_baseline" \
  "$((base_kb / 1024)).$((base_kb % 1024 * 10 / 1024)) MB, ratio $(awk "BEGIN {printf \"%.2f\", $r / $base_kb}")"
echo "start to wake byte: median $(median "${wake_ms[@]}") ms over $ROUNDS starts (${wake_ms[*]})"
echo "program and shared libraries it maps: $(($(loaded_kb "$READ") / 1024)) MB" \
  "($(ldd "$READ" | awk '/=> \// {print $1}' | tr '\n' ' '))"
