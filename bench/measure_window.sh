#!/usr/bin/env bash
# Start-up time, peak memory and CPU while polling, of the real kestrova
# beside a bare Qt Widgets window (the floor). Run under xvfb-run:
#   xvfb-run -a -s "-screen 0 1024x768x24" bash bench/measure_window.sh build
set -u
BUILD=${1:-build}
KESTROVA=$BUILD/ui/kestrova
BARE=$BUILD/bench/bare_window
SIM=$BUILD/tools/kestrova-sim
RUNS=${RUNS:-5}
POLL_SECONDS=${POLL_SECONDS:-60}
export QT_QPA_PLATFORM=xcb
WORK=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null; rm -rf "$WORK"' EXIT

"$SIM" --link "$WORK/tty" --interval 1000 --repeat >/dev/null 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do [[ -L $WORK/tty ]] && break; sleep 0.05; done

ms_now() { date +%s%N | cut -b1-13; }

# Milliseconds from exec to the window mapped, the median of RUNS.
startup() {
  local title=$1
  shift
  local times=()
  for _ in $(seq "$RUNS"); do
    local t0 t1
    t0=$(ms_now)
    "$@" >/dev/null 2>&1 &
    local pid=$!
    # xdotool's own --sync looks only twice a second; look every 10 ms.
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.01; done
    t1=$(ms_now)
    times+=($((t1 - t0)))
    kill "$pid"
    wait "$pid" 2>/dev/null
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

peak_rss() {
  /usr/bin/time -v timeout -s TERM 4 "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'
}

# CPU seconds used over POLL_SECONDS; with "poll", the reader is switched on.
cpu_over() {
  local title=$1 mode=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local win
  win=$(xdotool search --sync --onlyvisible --name "$title" | head -n1)
  if [[ $mode == poll ]]; then
    sleep 0.5
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key space
  fi
  sleep 2
  local tick a b
  tick=$(getconf CLK_TCK)
  a=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$POLL_SECONDS"
  b=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill "$pid"
  wait "$pid" 2>/dev/null
  awk -v a="$a" -v b="$b" -v t="$tick" -v s="$POLL_SECONDS" \
    'BEGIN { printf "%.2f s (%.2f%% of one core)", (b - a) / t, 100 * (b - a) / t / s }'
}

echo "start to window shown (median of $RUNS):"
echo "  kestrova:     $(startup '^Kestrova$' "$KESTROVA" --com1 "$WORK/tty") ms"
echo "  bare window:  $(startup '^Bare$' "$BARE") ms"
echo "peak memory (maximum resident set):"
echo "  kestrova:     $(peak_rss "$KESTROVA" --com1 "$WORK/tty") kB"
echo "  bare window:  $(peak_rss "$BARE") kB"
echo "CPU over ${POLL_SECONDS} s:"
echo "  kestrova polling, a key a second: $(cpu_over '^Kestrova$' poll "$KESTROVA" --com1 "$WORK/tty")"
echo "  bare window, idle:                $(cpu_over '^Bare$' idle "$BARE")"
kill "$SIM_PID"
