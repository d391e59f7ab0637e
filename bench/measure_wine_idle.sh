#!/usr/bin/env bash
# kestrova-read.exe idle on COM1 under Wine (the simulator linked and
# quiet), beside a Windows program that only sleeps: the CPU (utime+stime
# of every thread of the Wine process) and the wake-ups (voluntary and
# involuntary context switches, summed over its threads) in SECONDS, and
# what Wine's server spent meanwhile. Run after scripts/windows.sh, in its
# prefix (COM links are checked as there):
#   bash bench/measure_wine_idle.sh BUILD_WINDOWS KESTROVA_SIM [KESTROVA_READ_EXE...]
set -u
BUILD=$(cd "$1" && pwd)
SIM=$2
shift 2
READS=("$@")
((${#READS[@]} > 0)) || READS=("$BUILD/kestrova-read.exe")
SLEEPER=$BUILD/idle_sleeper_win32.exe
SECONDS_IDLE=${SECONDS_IDLE:-30}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$BUILD/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=../tests/support/windows/wine_ports.sh
source "$ROOT/tests/support/windows/wine_ports.sh"
WORK=$(mktemp -d)
SIM_PID=
RUN_PID=
trap '[[ -n $RUN_PID ]] && kill "$RUN_PID"; [[ -n $SIM_PID ]] && kill "$SIM_PID"; wait 2>/dev/null;
  wine_ports_unmap 1; rm -rf "$WORK"' EXIT
wine_ports_check || { echo "a COM port of $WINEPREFIX names a serial device" >&2; exit 1; }
wineserver -p >/dev/null 2>&1

# Clock ticks of CPU and context switches of every thread of process $1.
sample() {
  local cpu=0 switches=0 task fields
  for task in /proc/"$1"/task/*; do
    read -r -a fields < <(sed 's/^.*) //' "$task/stat")
    cpu=$((cpu + fields[11] + fields[12]))
    switches=$((switches + $(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status")))
  done
  echo "$cpu $switches"
}

# The newest process named $1 that runs in this prefix (other prefixes may
# run the same programs, and have their own Wine server).
in_prefix() {
  local pid
  for pid in $(pgrep -x "$1" | sort -rn); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$pid"; return; }
  done
}

# Runs "$@" under Wine until it says something on standard output (or
# standard error), waits 5 s for it to settle, and measures it.
measure() {
  local name=$1 server before after server_before server_after pid tick
  shift
  : >"$WORK/out"
  wine "$@" >"$WORK/out" 2>&1 &
  RUN_PID=$!
  for _ in $(seq 600); do [[ -s $WORK/out ]] && break; sleep 0.1; done
  sleep 5
  # Wine names the process after the program (to 15 characters).
  local comm
  comm=$(basename "$1")
  pid=$(in_prefix "${comm:0:15}")
  server=$(in_prefix "wineserver(64)?")
  [[ -n $pid && -n $server ]] || { echo "$name: no Wine process to measure: $(cat "$WORK/out")" >&2; return 1; }
  before=$(sample "$pid")
  server_before=$(sample "$server")
  sleep "$SECONDS_IDLE"
  after=$(sample "$pid")
  server_after=$(sample "$server")
  tick=$(getconf CLK_TCK)
  read -r c0 s0 <<<"$before"
  read -r c1 s1 <<<"$after"
  read -r w0 v0 <<<"$server_before"
  read -r w1 v1 <<<"$server_after"
  awk -v n="$name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v wc=$((w1 - w0)) -v ws=$((v1 - v0)) -v t="$tick" \
    -v d="$SECONDS_IDLE" 'BEGIN { printf "%-40s cpu %6.2f s  wake-ups %7.1f/s   wineserver: cpu %5.2f s  wake-ups %6.1f/s\n",
    n, c / t, s / d, wc / t, ws / d }'
  kill "$RUN_PID" 2>/dev/null
  wait "$RUN_PID" 2>/dev/null
  RUN_PID=
}

echo "idle for ${SECONDS_IDLE} s under Wine:"
measure "a program that only sleeps" "$SLEEPER"
# A simulator of its own for each reader (one ends when its reader closes
# the line), quiet: it sends one key after the wake byte, then none for ten
# minutes.
for read in "${READS[@]}"; do
  "$SIM" --interval 600000 >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 100); do [[ -s $WORK/sim.out ]] && break; sleep 0.05; done
  wine_ports_map 1 "$(head -n1 "$WORK/sim.out")" || exit 1
  measure "$(basename "$read") on COM1" "$read" --com1 COM1
  kill "$SIM_PID"
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=
  wine_ports_unmap 1
done
