#!/usr/bin/env bash
# kestrova.exe under Wine, on an Xvfb display of its own, COM1 linked to the
# Linux kestrova-sim and COM2 to nothing: the Win32 test driver works the
# window (components at their places, Port and Speed items, the error box
# for a missing port, lines read, the About box, Timer2's About box over the
# error box and the save dialog, the reader turned on twice, the save dialog
# and the saved bytes); a box for arguments it does not take; F1 without the
# help page. Run by scripts/windows.sh, in its prefix.
# Usage: window_e2e.sh KESTROVA_SIM KESTROVA_EXE KESTROVA_DRIVER_EXE [SHOTS_DIR]
# With SHOTS_DIR, a screenshot of each window goes there (main.png,
# about.png, error.png).
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
EXE=$2
DRIVER=$3
SHOTS_OUT=${4:-}
XVFB_PID=
WINDOW_PID=
WATCH_PID=

own_cleanup() {
  [[ -n $WINDOW_PID ]] && kill -KILL "$WINDOW_PID" 2>/dev/null
  [[ -n $WATCH_PID ]] && kill "$WATCH_PID" 2>/dev/null
  # The Wine server of this display goes with it; the next scripts get one
  # with no display, as before.
  if [[ -n $XVFB_PID ]]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    # Wine's own services start now, with nothing of ours to hold open:
    # started by a later command whose output is read, they would keep
    # that pipe open for ever.
    (unset DISPLAY; wineserver -p >/dev/null 2>&1; wine cmd /c exit >/dev/null 2>&1)
    kill "$XVFB_PID" 2>/dev/null
  fi
}

# A display of our own, at the first free number from 90.
display=
for n in $(seq 90 140); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$n ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "$XVFB_PID" 2>/dev/null; then
    display=$n
    break
  fi
  XVFB_PID=
done
[[ -n $display ]] || { fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"; exit 1; }
export DISPLAY=:$display

# Wine's desktop takes the display its server started with, and the server
# scripts/windows.sh keeps up started with none: a server of this display's
# own, quiet as that one, and the one before it back after.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
wineserver -p >/dev/null 2>&1
wine_start_checked

# The screenshots the driver asks for: NAME.ready in its folder.
mkdir -p "$WORK/shots"
if [[ -n $SHOTS_OUT ]]; then
  mkdir -p "$SHOTS_OUT"
  (
    while :; do
      for ready in "$WORK"/shots/*.ready; do
        [[ -e $ready ]] || continue
        name=$(basename "$ready" .ready)
        import -window root "$SHOTS_OUT/$name.png" 2>/dev/null
        rm -f "$ready"
      done
      sleep 0.2
    done
  ) &
  WATCH_PID=$!
fi

echo "-- kestrova.exe with arguments it does not take, and /?: a box says what it takes"
for case in "ds1.txt|2|unexpected argument ds1.txt" "--bogus|2|Unknown option 'bogus'." "/?|0|Usage:"; do
  IFS='|' read -r arg want text <<<"$case"
  wine "$EXE" "$arg" >"$WORK/usage.out" 2>&1 &
  WINDOW_PID=$!
  timeout 120 wine "$DRIVER" --usage "$text" || fail "kestrova.exe $arg: the box (above)"
  wait "$WINDOW_PID"
  rc=$?
  WINDOW_PID=
  [[ $rc -eq $want ]] || fail "kestrova.exe $arg exited $rc, not $want"
done

echo "-- kestrova.exe without its help page: F1 names the page looked for"
mkdir -p "$WORK/no help"
cp "$EXE" "$WORK/no help/kestrova.exe"
wine "$WORK/no help/kestrova.exe" >"$WORK/nohelp.out" 2>&1 &
WINDOW_PID=$!
timeout 120 wine "$DRIVER" --missing-help "$(winepath -w "$WORK/no help" 2>/dev/null)\\KestrovaDemo.html" ||
  fail "F1 without the help page (above)"
wait "$WINDOW_PID"
WINDOW_PID=

echo "-- kestrova.exe on kestrova-sim, worked by the driver"
start_sim --number 3 --interval 300 --repeat 01-0000016B8E22 0C-000000A1B2C3
wine "$EXE" >"$WORK/window.out" 2>&1 &
WINDOW_PID=$!
SAVE=$(winepath -w "$WORK/saved.txt" 2>/dev/null)
SHOTS_ARG=()
[[ -n $SHOTS_OUT ]] && SHOTS_ARG=("$(winepath -w "$WORK/shots" 2>/dev/null)")
timeout 240 wine "$DRIVER" "$SAVE" "  3   DS1990    0000016B8E22    23" "  3   DS1996    000000A1B2C3    29" \
  "${SHOTS_ARG[@]}" || fail "the driver found faults (above)"
grep -q "wake byte 0x55" "$WORK/sim.err" || fail "the simulator saw no wake byte"
# The saved file on this side too: CR LF lines, the two keys first.
head -c 72 "$WORK/saved.txt" | cmp -s - <(printf '  3   DS1990    0000016B8E22    23\r\n  3   DS1996    000000A1B2C3    29\r\n') ||
  fail "saved file: $(od -c "$WORK/saved.txt" | head -5)"
for _ in $(seq 100); do
  kill -0 "$WINDOW_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$WINDOW_PID" 2>/dev/null && fail "kestrova.exe still runs after its window closed"
wait "$WINDOW_PID"
rc=$?
WINDOW_PID=
[[ $rc -eq 0 ]] || fail "kestrova.exe exited $rc: $(cat "$WORK/window.out")"
wine_ports_check || fail "a COM port names a serial device"
finish
