#!/usr/bin/env bash
# docs/windows.md's scheduled task under Wine, its three texts taken from
# the page: the schtasks line run through cmd (accepted, the task kept with
# no time limit), the batch file run by cmd as the task would run it (the
# reader's events in keys.jsonl, its messages in kestrova.log), then ended
# as a task is ended (killed: the journal keeps what it had read). Run by
# scripts/windows.sh, in its prefix.
# Usage: task_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
PAGE=$HERE/../../../docs/windows.md

BATCH=$(grep -m1 '^@"%~dp0kestrova-read.exe"' "$PAGE")
DEFINITION=$(sed -n '/^```xml$/,/^```$/p' "$PAGE" | sed '1d;$d')
SCHTASKS=$(grep -m1 '^schtasks /Create ' "$PAGE")
[[ -n $BATCH && -n $DEFINITION && -n $SCHTASKS ]] || { fail "the page lacks the task's texts"; finish; }
# The folder the schtasks line names, in the prefix's C:.
XML=$(sed -n 's/.* \/XML \(C:\\[^ ]*\)$/\1/p' <<<"$SCHTASKS")
FOLDER=${XML%\\*}
UNIX_FOLDER=$WINEPREFIX/drive_c/$(tr '\\' / <<<"${FOLDER#C:\\}")
[[ $DEFINITION == *"<Command>$FOLDER\\kestrova-read.cmd</Command>"* ]] ||
  fail "the definition runs no kestrova-read.cmd in $FOLDER"
TASK=$WINEPREFIX/drive_c/windows/system32/tasks/kestrova-read

own_cleanup() {
  timeout 60 wine taskkill /F /IM kestrova-read.exe >/dev/null 2>&1
  timeout 60 wine schtasks /Delete /TN kestrova-read /F >/dev/null 2>&1
  rm -rf "$UNIX_FOLDER"
}

wine_start_checked
# A run cut short may have left its task in the prefix.
timeout 60 wine schtasks /Delete /TN kestrova-read /F >/dev/null 2>&1
mkdir -p "$UNIX_FOLDER"
cp "$READ" "$UNIX_FOLDER/kestrova-read.exe"
printf '%s\r\n' "$BATCH" >"$UNIX_FOLDER/kestrova-read.cmd"
sed 's/$/\r/' <<<"$DEFINITION" >"$UNIX_FOLDER/${XML##*\\}"

echo "-- the schtasks line, through cmd: accepted, no time limit"
printf '%s\r\n' "$SCHTASKS" >"$WORK/register.cmd"
out=$(timeout 60 wine cmd /c "$(windows_path "$WORK/register.cmd")" 2>&1)
[[ $? -eq 0 ]] || fail "schtasks: $out"
kept=$(tr -d '\r' <"$TASK" 2>/dev/null)
[[ $kept == *"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"* ]] || fail "the task kept: $kept"

echo "-- the batch file, run by cmd: events to keys.jsonl, messages to kestrova.log"
start_sim --number 3 --interval 200 --repeat 01-0000016B8E22 0C-000000A1B2C3
wine cmd /c "$FOLDER\\kestrova-read.cmd" >"$WORK/cmd.out" 2>&1 &
READ_PID=$!
for _ in $(seq 300); do
  [[ $(grep -c '"event":"touch"' "$UNIX_FOLDER/keys.jsonl" 2>/dev/null) -ge 2 ]] && break
  sleep 0.1
done
events=$(cat "$UNIX_FOLDER/keys.jsonl" 2>/dev/null)
[[ $(head -n1 <<<"$events") == '{"time":'*'"w1":"01-0000016b8e22"'* ]] || fail "keys.jsonl: $events $(cat "$WORK/cmd.out")"
[[ $(sed -n 2p <<<"$events") == '{"time":'*'"w1":"0c-000000a1b2c3"'* ]] || fail "keys.jsonl's second line: $events"
grep -q "COM1, speed: 9600 on COM1" "$UNIX_FOLDER/kestrova.log" 2>/dev/null ||
  fail "kestrova.log: $(cat "$UNIX_FOLDER/kestrova.log" 2>&1)"

echo "-- ended as a task is ended: killed, the journal keeps what it read"
timeout 60 wine taskkill /F /IM kestrova-read.exe >/dev/null 2>&1 || fail "taskkill found no kestrova-read.exe"
for _ in $(seq 100); do
  kill -0 "$READ_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$READ_PID" 2>/dev/null && fail "cmd still runs after the reader was killed"
wait "$READ_PID" 2>/dev/null
READ_PID=
# Read again while Wine may still be ending the killed process (once, under
# load, a --seen right after the kill said nothing at all).
for _ in $(seq 20); do
  seen=$(timeout 60 wine "$READ" --journal "$UNIX_FOLDER/keys.db" --seen --format csv 2>&1)
  rc=$?
  seen=$(tr -d '\r' <<<"$seen")
  [[ $seen == *$'\n01-0000016b8e22,'*  && $seen == *$'\n0c-000000a1b2c3,'* ]] && break
  sleep 0.5
done
for w1 in 01-0000016b8e22 0c-000000a1b2c3; do
  grep -q "^$w1,DS199[06],,.*,true$" <<<"$seen" || fail "the journal lacks $w1 (--seen exited $rc): $seen"
done

wine_ports_check || fail "a COM port names a serial device"
finish
