#!/usr/bin/env bash
# The real kestrova in a real X window (run under xvfb-run) against
# kestrova-sim: turn the reader on from the keyboard as a user would, let
# keys arrive, save the list through the real save dialog and compare the
# file's bytes with what the keys must give. Then a missing port.
# Usage: gui_e2e.sh KESTROVA KESTROVA_SIM [SCREENSHOT.png]
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
KESTROVA=$1
SIM=$2
SHOT=${3:-}
export QT_QPA_PLATFORM=xcb
WORK=$(mktemp -d)
PIDS=()

trap 'stop_all "${PIDS[@]}"' EXIT


# Waits for a window whose title matches; prints its id.
window() {
  timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1
}

# Ends a kestrova and waits until its windows are gone, so that the next
# search cannot find them.
close_kestrova() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Kestrova$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}

# Waits up to 10 s for WANT visible windows titled "Kestrova" (the main
# window and its error boxes), then a second more so that one too many shows
# too; prints how many there were in the end.
windows_titled_kestrova() {
  for _ in $(seq 50); do
    (($(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | wc -l) >= $1)) && break
    sleep 0.2
  done
  sleep 1
  xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | wc -l
}

echo "-- keys arrive and are saved"
"$SIM" --link "$WORK/tty" --number 5 --interval 250 >/dev/null 2>"$WORK/sim.err" &  # its four demo keys
PIDS+=($!)
for _ in $(seq 100); do [[ -L $WORK/tty ]] && break; sleep 0.05; done

"$KESTROVA" --com1 "$WORK/tty" 2>"$WORK/kestrova.err" &
PIDS+=($!)
MAIN=$(window '^Kestrova$')
[[ -n $MAIN ]] || { fail "no main window"; exit 1; }
sleep 0.5

# "Включить" has the focus at start: Space presses it.
xdotool windowfocus --sync "$MAIN" 2>/dev/null
xdotool key space
# Four keys go out 250 ms apart; the window shows one a 400 ms poll.
for _ in $(seq 100); do (($(grep -c "sent" "$WORK/sim.err") >= 4)) && break; sleep 0.1; done
sleep 2
grep -q "wake byte 0x55" "$WORK/sim.err" || fail "the reader was not woken"
[[ -n $SHOT ]] && import -window "$MAIN" "$SHOT"

# "Save window": the second tool button, just below the menu bar.
xdotool mousemove --window "$MAIN" 43 42 click 1
DIALOG=$(window '^Save')
if [[ -z $DIALOG ]]; then
  fail "no save dialog"
else
  sleep 0.5
  xdotool windowfocus --sync "$DIALOG" 2>/dev/null
  xdotool key ctrl+a
  xdotool type --delay 5 "$WORK/ds1.txt"
  xdotool key Return
  for _ in $(seq 50); do [[ -s $WORK/ds1.txt ]] && break; sleep 0.1; done
  printf '  5   DS1990    0000016B8E22    23\r\n  5   DS1996    000000A1B2C3    29\r\n  5    DS1992    00000042F00D    FA\r\n  5   DS1920    0008019E3B5A    C7\r\n' >"$WORK/expected"
  cmp "$WORK/ds1.txt" "$WORK/expected" || {
    fail "saved file differs"
    od -c "$WORK/ds1.txt" | head -20 >&2
  }
fi
close_kestrova "${PIDS[1]}"

echo "-- a missing port shows the error box"
"$KESTROVA" --com1 "$WORK/no-such-tty" 2>>"$WORK/kestrova.err" &
PIDS+=($!)
MAIN=$(window '^Kestrova$')
sleep 0.5
xdotool windowfocus --sync "$MAIN" 2>/dev/null
xdotool key space
count=$(windows_titled_kestrova 2)
[[ $count -eq 2 ]] || fail "expected the main window and an error box titled Kestrova, found $count"

close_kestrova "${PIDS[2]}"

echo "-- the window goes when the adapter does, and a signal switches the reader off"
"$SIM" --link "$WORK/tty2" --interval 300 --repeat >/dev/null 2>"$WORK/sim2.err" &
SIM2=$!
PIDS+=($SIM2)
for _ in $(seq 100); do [[ -L $WORK/tty2 ]] && break; sleep 0.05; done
"$KESTROVA" --com1 "$WORK/tty2" -style fusion 2>>"$WORK/kestrova.err" &
K2=$!
PIDS+=($K2)
MAIN=$(window '^Kestrova$')
sleep 0.5
xdotool windowfocus --sync "$MAIN" 2>/dev/null
xdotool key space
await_text "$WORK/sim2.err" "sent" || fail "the window did not read the adapter before it went"
kill "$SIM2"; wait "$SIM2" 2>/dev/null
count=$(windows_titled_kestrova 2)
[[ $count -eq 2 ]] || fail "a lost device: expected one error box beside the window, found $((count - 1))"
cpu=$(ps -o times= -p "$K2" | tr -d ' ')
sleep 2  # the time over which its CPU is measured
cpu2=$(ps -o times= -p "$K2" | tr -d ' ')
((cpu2 - cpu <= 1)) || fail "the window spins after the device went: $cpu s then $cpu2 s of CPU"
kill -TERM "$K2"
for _ in $(seq 50); do kill -0 "$K2" 2>/dev/null || break; sleep 0.1; done
kill -0 "$K2" 2>/dev/null && fail "SIGTERM did not end the window"
wait "$K2"
rc=$?
[[ $rc -eq 0 ]] || fail "SIGTERM ended the window with $rc"

echo "-- Qt's own options, and no display"
QT_QPA_PLATFORM= timeout 10 "$KESTROVA" -platform offscreen --com1 /nonexistent &
K4=$!
sleep 2  # the time it must go on running
kill -0 "$K4" 2>/dev/null || fail "-platform offscreen was refused"
kill -TERM "$K4" 2>/dev/null; wait "$K4" 2>/dev/null
err=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 10 "$KESTROVA" 2>&1 >/dev/null)
rc=$?
[[ $rc -eq 1 && $(wc -l <<<"$err") -eq 1 && $err == *display* ]] || fail "no display: exit $rc, said: $err"

if ((failures > 0)); then
  echo "$failures failed" >&2
  cat "$WORK/kestrova.err" >&2
  exit 1
fi
echo "all passed"
