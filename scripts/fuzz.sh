#!/usr/bin/env bash
# A fuzz campaign, outside CI: builds the parsers' fuzzers (clang, ASan and
# UBSan) and runs each until it has taken RUNS inputs (default 10 million),
# keeping its corpus in build-fuzz/corpus/NAME so a later campaign goes on
# from it. Prints each fuzzer's inputs, time and crashes; exits 1 on any.
# Usage: bash scripts/fuzz.sh [RUNS] [FUZZER...]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-fuzz
RUNS=${1:-10000000}
shift || true
FUZZERS=("$@")
((${#FUZZERS[@]} > 0)) || FUZZERS=(address_fuzzer keybook_fuzzer owserver_fuzzer poll_fuzzer settings_fuzzer)

bash "$ROOT/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DKESTROVA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

status=0
for name in "${FUZZERS[@]}"; do
  corpus=$BUILD/corpus/$name
  mkdir -p "$corpus" "$BUILD/crashes"
  start=$(date +%s)
  log=$BUILD/$name.campaign.log
  dict=()
  [[ -f $ROOT/fuzz/$name.dict ]] && dict=(-dict="$ROOT/fuzz/$name.dict")
  if "$BUILD/fuzz/$name" -runs="$RUNS" -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$BUILD/crashes/$name-" "$corpus" >"$log" 2>&1; then
    outcome="0 crashes"
  else
    outcome="FAILED (see $log)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  echo "$name: $runs inputs in $(($(date +%s) - start)) s, $outcome"
done
exit $status
