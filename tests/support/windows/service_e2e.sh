#!/usr/bin/env bash
# kestrova-read.exe as a Windows service under Wine's Service Control
# Manager, against the Linux kestrova-sim on COM1: installed by itself, its
# recovery set, its journal's folder made, started with `net start`, every
# key in its journal, stopped with `net stop` as Ctrl-C stops it (exit 0,
# nothing lost); every file option's value given in full; refused at the install for options or a journal that
# cannot be; failing at its start said by `net start`, ending it with exit
# code 2 (not retried); removed. Run by
# scripts/windows.sh, in its prefix.
# Usage: service_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
SERVICE=kestrova-e2e-$$

own_cleanup() {
  timeout 60 wine "$READ" --remove-service "$SERVICE" >/dev/null 2>&1
  timeout 60 wine "$READ" --remove-service "$SERVICE-bad" >/dev/null 2>&1
  timeout 60 wine "$READ" --remove-service "$SERVICE-files" >/dev/null 2>&1
  exec 4>&-
}

wine_start_checked
# Wine ends its services once no program of the user's runs: one waits
# (cmd, on a pipe) for the whole test.
mkfifo "$WORK/keep"
wine cmd /k <"$WORK/keep" >/dev/null 2>&1 &
exec 4>"$WORK/keep"

# The service's state and exit codes, from `sc query`, on one line.
state() {
  timeout 60 wine sc query "$1" 2>&1 | tr -d '\r' |
    awk '/STATE/{s=$4} /WIN32_EXIT_CODE/{w=$3} /SERVICE_EXIT_CODE/{e=$3} END{print s, w, e}'
}

# Waits up to 60 s for the service to be in state $2.
wait_state() {
  local now
  for _ in $(seq 120); do
    now=$(state "$1")
    [[ $now == "$2"* ]] && return 0
    sleep 0.5
  done
  fail "the service $1 is not $2: $now"
  return 1
}

# The keys the journal has seen, as CSV rows without the header.
seen() {
  timeout 60 wine "$READ" --journal "$WORK/keys/journal.db" --seen --format csv 2>/dev/null | tr -d '\r' | tail -n +2
}

echo "-- options that would be refused are refused at the install"
out=$(timeout 60 wine "$READ" --install-service "$SERVICE" --speed 7 2>&1)
[[ $? -eq 2 && $out == *"--speed takes"* ]] || fail "a bad option installed: $out"
[[ $(state "$SERVICE") != STOPPED* && $(state "$SERVICE") != RUNNING* ]] || fail "a service was made for bad options"
# A journal whose folder cannot be made (a file stands in its way).
echo file >"$WORK/a file"
out=$(timeout 60 wine "$READ" --install-service "$SERVICE" --journal "$(windows_path "$WORK/a file/keys/j.db")" 2>&1)
[[ $? -eq 2 && $out == *"cannot be made"* ]] || fail "a journal that cannot be made installed: $out"
[[ $(state "$SERVICE") != STOPPED* && $(state "$SERVICE") != RUNNING* ]] || fail "a service was made for a journal that cannot be"

echo "-- installed with its recovery, started, every key kept, stopped as Ctrl-C stops it"
KEYS=(01-0000016B8E22 0C-000000A1B2C3 08-00000042F00D 10-0008019E3B5A)
start_sim --number 3 --interval 300 "${KEYS[@]}"
# The journal named relative to the folder of the install: the service,
# which starts in the system's folder, is given its full name. Its folder
# is not there: the install makes it.
out=$(cd "$WORK" && timeout 60 wine "$READ" --install-service "$SERVICE" --com1 COM1 --journal 'keys\journal.db' 2>&1)
[[ $? -eq 0 && $out == *"installed the service $SERVICE"* ]] || fail "--install-service: $out"
[[ -d $WORK/keys ]] || fail "the install made no folder for the journal"
full=$(windows_path "$WORK/keys/journal.db")
[[ $out == *"$full"* ]] || fail "the journal's full name is not in the service's command: $out"
timeout 60 wine net start "$SERVICE" >/dev/null 2>&1 || fail "net start failed"
wait_state "$SERVICE" RUNNING
for _ in $(seq 120); do
  [[ $(seen | wc -l) -ge 4 ]] && break
  sleep 0.5
done
timeout 60 wine net stop "$SERVICE" >/dev/null 2>&1 || fail "net stop failed"
wait_state "$SERVICE" "STOPPED 0 0"
rows=$(seen)
for key in 01-0000016b8e22 0c-000000a1b2c3 08-00000042f00d 10-0008019e3b5a; do
  grep -q "^$key,.*,1,true$" <<<"$rows" || fail "the journal lacks $key once: $rows"
done
[[ $(wc -l <<<"$rows") -eq 4 ]] || fail "the journal's keys: $rows"

echo "-- failed at its start (its journal's folder gone, a file in its place): net start says so, stopped with exit code 2, not retried"
out=$(timeout 60 wine "$READ" --install-service "$SERVICE-bad" --com1 COM1 --journal "$(windows_path "$WORK/gone/j.db")" 2>&1)
[[ $? -eq 0 ]] || fail "--install-service: $out"
rm -rf "$WORK/gone"
echo file >"$WORK/gone"
out=$(timeout 60 wine net start "$SERVICE-bad" 2>&1)
rc=$?
echo "net start: rc $rc: $(tr -d '\r' <<<"$out" | head -3)"
[[ $rc -ne 0 ]] || fail "net start said a service that failed at its start started: $out"
wait_state "$SERVICE-bad" "STOPPED 1066 2"
sleep 6  # longer than the first restart's delay: a restart would show
[[ $(state "$SERVICE-bad") == "STOPPED 1066 2" ]] || fail "the refused service was started again: $(state "$SERVICE-bad")"

echo "-- every option that names a file is given in full: the key list's secret and its copy's folder too"
mkdir -p "$WORK/lists"
echo secret >"$WORK/lists/secret"
out=$(cd "$WORK" && timeout 60 wine "$READ" --install-service "$SERVICE-files" --com1 COM1 --mqtt mqtt://127.0.0.1:1 \
  --keys-topic site/keys --keys-secret 'lists\secret' --keys-copy=lists 2>&1)
[[ $? -eq 0 ]] || fail "--install-service with the key list's files: $out"
for full in "--keys-secret $(windows_path "$WORK/lists/secret")" "--keys-copy=$(windows_path "$WORK/lists")"; do
  [[ $out == *"$full"* ]] || fail "not in the service's command: $full: $out"
done
timeout 60 wine "$READ" --remove-service "$SERVICE-files" >/dev/null 2>&1 || fail "--remove-service $SERVICE-files"

echo "-- removed"
out=$(timeout 60 wine "$READ" --remove-service "$SERVICE" 2>&1)
[[ $? -eq 0 ]] || fail "--remove-service: $out"
[[ $(state "$SERVICE") != STOPPED* ]] || fail "the service is still there"
out=$(timeout 60 wine "$READ" --remove-service "$SERVICE" 2>&1)
[[ $? -eq 1 && $out == *"there is no service $SERVICE"* ]] || fail "removing it again: $out"

wine_ports_check || fail "a COM port names a serial device"
finish
