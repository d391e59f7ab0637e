#!/usr/bin/env bash
# kestrova.exe beside a bare Win32 window (bench/bare_window_win32.cpp, the
# floor) under Wine, on an Xvfb display of its own: the time from starting
# each to its window "Kestrova" on the display (as xdotool finds it), its
# RSS and PSS a second later (medians of STARTS starts), and the wake-ups
# (context switches of all its threads) and CPU over SECONDS: each window
# idle, and kestrova.exe with the reader on COM1 (kestrova-sim linked and
# quiet). Under Wine every call that asks Wine's server (a window shown, a
# port read) waits for its answer, a context switch: the wake-ups of a
# poll count those of each tick, not only the tick's own. Give the
# stripped program, as the zip and the installer hold it: Wine reads an
# unstripped one's debugging sections into memory too. Run after scripts/windows.sh, in its prefix (COM links checked):
#   bash bench/measure_wine_window.sh BUILD_WINDOWS KESTROVA_SIM [KESTROVA_EXE]
set -u
BUILD=$(cd "$1" && pwd)
SIM=$2
KESTROVA=${3:-$BUILD/ui/kestrova.exe}
BARE=$BUILD/ui/bare_window_win32.exe
DRIVER=$BUILD/ui/kestrova_driver.exe
STARTS=${STARTS:-5}
SECONDS_IDLE=${SECONDS_IDLE:-20}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$BUILD/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [[ -z ${3:-} ]]; then
  x86_64-w64-mingw32-strip -o "$BUILD/ui/kestrova-stripped.exe" "$KESTROVA"
  KESTROVA=$BUILD/ui/kestrova-stripped.exe
fi
# shellcheck source=../tests/support/windows/wine_ports.sh
source "$ROOT/tests/support/windows/wine_ports.sh"
WORK=$(mktemp -d)
XVFB_PID=
SIM_PID=
RUN_PID=
trap '[[ -n $RUN_PID ]] && kill "$RUN_PID"; [[ -n $SIM_PID ]] && kill "$SIM_PID"; wine_ports_unmap 1;
  wineserver -k 2>/dev/null; [[ -n $XVFB_PID ]] && kill "$XVFB_PID"; wait 2>/dev/null; rm -rf "$WORK"' EXIT

for n in $(seq 150 190); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
  [[ -e /tmp/.X11-unix/X$n ]] && { export DISPLAY=:$n; break; }
  XVFB_PID=
done
[[ -n ${DISPLAY:-} ]] || { echo "no Xvfb display" >&2; exit 1; }
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
wineserver -p >/dev/null 2>&1
wine cmd /c exit >/dev/null 2>&1
wine_ports_check || { echo "a COM port of $WINEPREFIX names a serial device" >&2; exit 1; }

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# The newest process named $1 that runs in this prefix.
in_prefix() {
  local pid
  for pid in $(pgrep -x "$1" | sort -rn); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$pid"; return; }
  done
}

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

# Starts $1 under Wine and waits for its window; RUN_PID and PID set, the
# milliseconds it took printed.
start() {
  local exe=$1 begin comm
  begin=$(date +%s%N)
  wine "$exe" >/dev/null 2>&1 &
  RUN_PID=$!
  for _ in $(seq 1500); do
    xdotool search --onlyvisible --name '^Kestrova$' >/dev/null 2>&1 && break
    sleep 0.02
  done
  echo $((($(date +%s%N) - begin) / 1000000))
  comm=$(basename "$exe")
  PID=$(in_prefix "${comm:0:15}")
}

stop() {
  wine "$DRIVER" --close >/dev/null 2>&1 || true
  kill "$RUN_PID" 2>/dev/null
  [[ -n ${PID:-} ]] && kill "$PID" 2>/dev/null
  wait "$RUN_PID" 2>/dev/null
  RUN_PID=
  for _ in $(seq 100); do xdotool search --name '^Kestrova$' >/dev/null 2>&1 || break; sleep 0.05; done
}

starts() {
  local name=$1 exe=$2 ms rss pss
  : >"$WORK/ms"; : >"$WORK/rss"; : >"$WORK/pss"
  for _ in $(seq "$STARTS"); do
    start "$exe" >>"$WORK/ms"
    sleep 1
    awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r > "'"$WORK/rss"'.1"; print p > "'"$WORK/pss"'.1"}' \
      "/proc/$PID/smaps_rollup"
    cat "$WORK/rss.1" >>"$WORK/rss"; cat "$WORK/pss.1" >>"$WORK/pss"
    stop
  done
  ms=$(median <"$WORK/ms"); rss=$(median <"$WORK/rss"); pss=$(median <"$WORK/pss")
  printf '%-34s start to shown %5d ms   RSS %6.1f MiB   PSS %6.1f MiB   (starts: %s ms)\n' "$name" "$ms" \
    "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$(awk -v k="$pss" 'BEGIN {print k / 1024}')" "$(tr '\n' ' ' <"$WORK/ms")"
}

idle() {
  local name=$1 before after tick
  sleep 3
  before=$(sample "$PID")
  sleep "$SECONDS_IDLE"
  after=$(sample "$PID")
  tick=$(getconf CLK_TCK)
  read -r c0 s0 <<<"$before"
  read -r c1 s1 <<<"$after"
  awk -v n="$name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v t="$tick" -v d="$SECONDS_IDLE" \
    'BEGIN { printf "%-34s %d s: cpu %5.2f s   wake-ups %6.1f/s\n", n, d, c / t, s / d }'
}

echo "under Wine, $STARTS starts each (medians):"
starts "bare Win32 window" "$BARE"
starts "kestrova.exe" "$KESTROVA"

echo "wake-ups and CPU:"
start "$BARE" >/dev/null
idle "bare Win32 window, idle"
stop
start "$KESTROVA" >/dev/null
idle "kestrova.exe, idle"
"$SIM" --interval 600000 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do [[ -s $WORK/sim.out ]] && break; sleep 0.05; done
wine_ports_map 1 "$(head -n1 "$WORK/sim.out")" && wine_ports_check || exit 1
wine "$DRIVER" --turn-on >/dev/null 2>&1 || echo "(the reader did not turn on)"
idle "kestrova.exe, reader on, quiet line"
stop
