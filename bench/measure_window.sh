#!/usr/bin/env bash
# Start-up time, peak memory and CPU while polling, of the real kestrova
# beside a bare Qt Widgets window (the floor), and of kestrova-read polling
# (plain, and publishing to a Mosquitto broker this script starts on a free
# loopback port). Prints each figure and its ratio to the floor. Run under
# xvfb-run:
#   xvfb-run -a -s "-screen 0 1024x768x24" bash bench/measure_window.sh build
set -u
BUILD=${1:-build}
KESTROVA=$BUILD/ui/kestrova
BARE=$BUILD/bench/bare_window
SIM=$BUILD/tools/kestrova-sim
READ=$BUILD/tools/kestrova-read
PAIRS=${PAIRS:-9}
POLL_SECONDS=${POLL_SECONDS:-60}
export QT_QPA_PLATFORM=xcb
WORK=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null; rm -rf "$WORK"' EXIT

"$SIM" --link "$WORK/tty" --interval 1000 --repeat >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -L $WORK/tty ]] && break; sleep 0.05; done

ms_now() { date +%s%N | cut -b1-13; }
median() { sort -n | sed -n "$(((PAIRS + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }

# Milliseconds from exec to the window mapped.
startup_once() {
  local title=$1
  shift
  local t0 t1
  t0=$(ms_now)
  "$@" >/dev/null 2>&1 &
  local pid=$!
  # xdotool's own --sync looks only twice a second; look every 10 ms.
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.01; done
  t1=$(ms_now)
  kill "$pid"
  wait "$pid" 2>/dev/null
  echo $((t1 - t0))
}

peak_rss() {
  /usr/bin/time -v timeout -s TERM 4 "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'
}

# CPU seconds of a process over POLL_SECONDS, from 2 s after it started.
cpu_of() {
  local pid=$1 tick a b
  sleep 2
  tick=$(getconf CLK_TCK)
  a=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$POLL_SECONDS"
  b=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  awk -v a="$a" -v b="$b" -v t="$tick" -v s="$POLL_SECONDS" 'BEGIN { printf "%.3f", 100 * (b - a) / t / s }'
}

window_cpu() {
  "$KESTROVA" --com1 "$WORK/tty" >/dev/null 2>&1 &
  local pid=$! win
  win=$(xdotool search --sync --onlyvisible --name '^Kestrova$' | head -n1)
  sleep 0.5
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key space
  cpu_of "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null
}

# kestrova-read's CPU and peak memory over POLL_SECONDS, a key a second.
read_cpu_rss() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local cpu rss
  cpu=$(cpu_of "$pid")
  rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null
  echo "$cpu% of a core, peak $rss kB"
}

k_times=()
b_times=()
for _ in $(seq "$PAIRS"); do
  k_times+=("$(startup_once '^Kestrova$' "$KESTROVA" --com1 "$WORK/tty")")
  b_times+=("$(startup_once '^Bare$' "$BARE")")
done
k_start=$(printf '%s\n' "${k_times[@]}" | median)
b_start=$(printf '%s\n' "${b_times[@]}" | median)
echo "start to window shown (median of $PAIRS pairs):"
echo "  kestrova $k_start ms, bare window $b_start ms: $(ratio "$k_start" "$b_start")"

k_rss=()
b_rss=()
for _ in $(seq 3); do
  k_rss+=("$(peak_rss "$KESTROVA" --com1 "$WORK/tty")")
  b_rss+=("$(peak_rss "$BARE")")
done
k_mem=$(printf '%s\n' "${k_rss[@]}" | sort -n | sed -n 2p)
b_mem=$(printf '%s\n' "${b_rss[@]}" | sort -n | sed -n 2p)
echo "peak memory once shown (VmHWM, median of 3):"
echo "  kestrova $k_mem kB, bare window $b_mem kB: $(ratio "$k_mem" "$b_mem")"

echo "CPU over ${POLL_SECONDS} s, a key a second:"
echo "  the window polling: $(window_cpu)% of a core"
echo "  kestrova-read:        $(read_cpu_rss "$READ" --com1 "$WORK/tty")"
if command -v mosquitto >/dev/null || [[ -x /usr/sbin/mosquitto ]]; then
  port=$((20000 + RANDOM % 40000))
  printf 'listener %s 127.0.0.1\nallow_anonymous true\n%s\n' "$port" "$([[ $(id -u) -eq 0 ]] && echo 'user root')" >"$WORK/mosquitto.conf"
  "$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$WORK/mosquitto.conf" >/dev/null 2>&1 &
  sleep 0.5
  echo "  kestrova-read --mqtt: $(read_cpu_rss "$READ" --com1 "$WORK/tty" --mqtt "mqtt://127.0.0.1:$port")"
fi
