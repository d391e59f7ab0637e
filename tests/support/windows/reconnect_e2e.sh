#!/usr/bin/env bash
# A lost port and --reconnect under Wine: kestrova-read.exe --reconnect 1 on
# COM1, linked to the simulator's pseudo-terminal; the simulator ends (its
# pseudo-terminal goes away: Wine's waiting read ends with a broken pipe and
# ClearCommError fails), the loss is said once, a new simulator comes up on
# COM1 and its keys are read again. Ctrl-C then ends it within 5 s. Run by
# scripts/windows.sh, in its prefix, with its Wine server up.
# Usage: reconnect_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2

wine_start_checked

LOST="Потеряна связь с поpтом COM1"

echo "-- the simulator ends: the loss said once; a new one: its keys read again"
start_sim --number 3 --interval 200 --repeat 01-0000016B8E22
wine "$READ" --com1 COM1 --reconnect 1 >"$WORK/read.out" 2>"$WORK/read.err" &
READ_PID=$!
await_text "$WORK/read.out" '^  3 ' || fail "no key before the loss: $(cat "$WORK/read.err")"
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
# Nothing stands for COM1 until the next simulator: no other pseudo-terminal
# that takes the number is opened meanwhile.
wine_ports_unmap 1
await_text "$WORK/read.err" "$LOST" || fail "the loss was not said: $(cat "$WORK/read.err")"
await_text "$WORK/read.err" "trying again every 1 s" || fail "no retry said: $(cat "$WORK/read.err")"
start_sim --number 4 --interval 200 --repeat 0C-000000A1B2C3
await_text "$WORK/read.out" '^  4   DS1996 ' || fail "no key after the new simulator: $(cat "$WORK/read.err")"
await_text "$WORK/read.err" "back: COM1, speed: 9600 on COM1" || fail "no return said: $(cat "$WORK/read.err")"
[[ $(grep -c "$LOST" "$WORK/read.err") -eq 1 ]] || fail "the loss said more than once: $(cat "$WORK/read.err")"
[[ $(grep -c "trying again" "$WORK/read.err") -eq 1 ]] || fail "the retry said more than once: $(cat "$WORK/read.err")"
interrupt_reader 0 "$WORK/read.err"

wine_ports_check || fail "a COM port names a serial device"
finish
