#!/usr/bin/env bash
# A lost port and --reconnect under Wine: kestrova-read.exe --reconnect 1 on
# COM1, linked to the simulator's pseudo-terminal; the simulator ends (its
# pseudo-terminal goes away: Wine's waiting read ends with a broken pipe and
# ClearCommError fails), the loss is said once, a new simulator comes up on
# COM1 and its keys are read again. Ctrl-C then ends it within 5 s. Run by
# scripts/windows.sh, in its prefix, with its Wine server up.
# Usage: reconnect_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE
set -u
: "${WINEPREFIX:?run by scripts/windows.sh, in its Wine prefix}"
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/../e2e.sh"
source "$HERE/wine_ports.sh"
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
SIM_PID=
READ_PID=

cleanup() {
  wine_ports_unmap 1
  [[ -n $READ_PID ]] && kill -KILL "$READ_PID" 2>/dev/null
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

wine_start_checked

# Waits up to $2 seconds for the extended regular expression $1 in the file $3.
await() {
  local pattern=$1 seconds=$2 file=$3
  for _ in $(seq $((seconds * 10))); do
    grep -Eq "$pattern" "$file" && return 0
    sleep 0.1
  done
  return 1
}

LOST="Потеряна связь с поpтом COM1"

echo "-- the simulator ends: the loss said once; a new one: its keys read again"
start_sim --number 3 --interval 200 --repeat 01-0000016B8E22
wine "$READ" --com1 COM1 --reconnect 1 >"$WORK/read.out" 2>"$WORK/read.err" &
READ_PID=$!
await '^  3 ' 60 "$WORK/read.out" || fail "no key before the loss: $(cat "$WORK/read.err")"
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
# Nothing stands for COM1 until the next simulator: no other pseudo-terminal
# that takes the number is opened meanwhile.
wine_ports_unmap 1
await "$LOST" 10 "$WORK/read.err" || fail "the loss was not said: $(cat "$WORK/read.err")"
grep -q "trying again every 1 s" "$WORK/read.err" || fail "no retry said: $(cat "$WORK/read.err")"
start_sim --number 4 --interval 200 --repeat 0C-000000A1B2C3
await '^  4   DS1996 ' 30 "$WORK/read.out" || fail "no key after the new simulator: $(cat "$WORK/read.err")"
grep -q "back: COM1, speed: 9600 on COM1" "$WORK/read.err" || fail "no return said: $(cat "$WORK/read.err")"
[[ $(grep -c "$LOST" "$WORK/read.err") -eq 1 ]] || fail "the loss said more than once: $(cat "$WORK/read.err")"
[[ $(grep -c "trying again" "$WORK/read.err") -eq 1 ]] || fail "the retry said more than once: $(cat "$WORK/read.err")"
interrupt_reader 0 "$WORK/read.err"

wine_ports_check || fail "a COM port names a serial device"
finish
