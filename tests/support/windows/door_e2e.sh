#!/usr/bin/env bash
# The door's relay under Wine: kestrova-read.exe --door relay:COM2, COM2
# linked to a USB relay module simulated on a pseudo-terminal
# (../fake_relay.py, which logs the LCUS frames with their times), and the
# simulator on COM1. The lock is driven off at the start; a denied key
# never touches it; a granted key releases it for --door-open and the
# door's own timer locks it again; Ctrl-C locks it and ends the reader;
# gpio: is refused on Windows with one line. Run by scripts/windows.sh, in
# its prefix, with its Wine server up.
# Usage: door_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
RELAY_PID=
own_cleanup() {
  wine_ports_unmap 2
  [[ -n $RELAY_PID ]] && kill "$RELAY_PID" 2>/dev/null
}

wine_start_checked

GRANTED=01-0000016B8E22
DENIED=0C-000000A1B2C3
printf '%s Alice\n' "$(tr 'A-F' 'a-f' <<<"$GRANTED")" >"$WORK/keys"
python3 "$HERE/../fake_relay.py" "$WORK/relay" "$WORK/relay.log" >"$WORK/relay.out" &
RELAY_PID=$!
await grep -q ready "$WORK/relay.out" || fail "the fake relay did not start"
wine_ports_map 2 "$(readlink "$WORK/relay")" || fail "COM2 not linked to the relay"
wine_ports_check || fail "a COM port names a serial device"
frames() { grep -cE " $1 1\$" "$WORK/relay.log" 2>/dev/null; }
last_frame_is() { [[ $(tail -1 "$WORK/relay.log" | cut -d' ' -f2) == "$1" ]]; }

echo "-- a denied key, then a granted one: the lock released once, for --door-open"
start_sim --interval 500 "$DENIED" "$GRANTED"
wine "$READ" --com1 COM1 --keys "$(windows_path "$WORK/keys")" --door relay:COM2 --door-open 0.5 --hold 0 \
  --format json >"$WORK/read.out" 2>"$WORK/read.err" &
READ_PID=$!
await matches_past "$WORK/relay.log" ' off 1$' 1 || fail "the lock was not released and locked again: $(cat "$WORK/read.err")"
[[ $(head -1 "$WORK/relay.log" | cut -d' ' -f2) == off ]] || fail "not locked first: $(cat "$WORK/relay.log")"
[[ $(frames on) == 1 ]] || fail "released $(frames on) times, not once: $(cat "$WORK/relay.log")"
awk '$2 == "on" { on = $1 } $2 == "off" && on { print ($1 - on) / 1e6; exit }' "$WORK/relay.log" >"$WORK/held"
held=$(cat "$WORK/held")
[[ -n $held ]] && awk -v ms="$held" 'BEGIN { exit !(ms >= 480 && ms < 5000) }' ||
  fail "released for ${held:-no} ms, not 500: $(cat "$WORK/relay.log")"
grep -q '"access":"denied","reason":"unknown"' "$WORK/read.out" || fail "no denied touch: $(cat "$WORK/read.out")"
grep -q '"access":"granted"' "$WORK/read.out" || fail "no granted touch: $(cat "$WORK/read.out")"
interrupt_reader 0 "$WORK/read.err"
await last_frame_is off || fail "left released at the stop: $(cat "$WORK/relay.log")"

echo "-- gpio: on Windows: one line, exit 2"
err=$(timeout 60 wine "$READ" --com1 COM1 --door gpio:gpiochip0:17 2>&1 >/dev/null | tr -d '\r')
[[ $(wc -l <<<"$err") == 1 && $err == *gpio* ]] || fail "gpio: said \"$err\""
wine "$READ" --com1 COM1 --door gpio:gpiochip0:17 >/dev/null 2>&1
code=$?
[[ $code == 2 ]] || fail "gpio: exit $code, not 2"

wine_ports_check || fail "a COM port names a serial device"
finish
