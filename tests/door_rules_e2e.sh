#!/usr/bin/env bash
# The key book's rules from the command line: --door-check's verdicts and
# exit codes at the edges of hours and dates and on a day the clocks change,
# a rule that does not read stopping the start, and a book with rules that
# reads keys as before when no door is asked for.
# Usage: door_rules_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
# Berlin's rules written out, so that no zone database is needed.
BERLIN=CET-1CEST,M3.5.0,M10.5.0/3
SIM_PID=

cleanup() {
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  stop_all
}
trap cleanup EXIT

cat >"$WORK/keys.txt" <<'BOOK'
# the office
01-0000016b8e22  Front door
  hours Mo-Fr 08:00-18:00, Sa 22:00-02:00
  from 2026-12-01
  until 2026-12-31
0c-000000a1b2c3  Lost badge
  off
10-0008019e3b5a  Cleaner
  hours Su 08:00-09:00
08-00000042f00d  Any time
BOOK

# check KEY AT EXIT TEXT: --door-check's exit code and line.
check() {
  local out rc
  out=$(TZ=$BERLIN timeout 10 "$READ" --keys "$WORK/keys.txt" --door-check "$1" --at "$2" 2>"$WORK/check.err")
  rc=$?
  [[ $rc -eq $3 ]] || fail "--door-check $1 --at '$2' exited $rc, not $3: $out $(cat "$WORK/check.err")"
  [[ $out == "$4" ]] || fail "--door-check $1 --at '$2' said: $out"$'\n'"expected: $4"
}

echo "-- --door-check: granted 0, denied 1, and why"
check 01-0000016b8e22 "2026-12-18 08:00" 0 "01-0000016b8e22 Front door at 2026-12-18 08:00: granted, its rules let it open now"
check 01-0000016B8E22 "2026-12-18 17:59" 0 "01-0000016b8e22 Front door at 2026-12-18 17:59: granted, its rules let it open now"
check 01-0000016b8e22 "2026-12-18 18:00" 1 "01-0000016b8e22 Front door at 2026-12-18 18:00: denied (hours), outside its hours"
check 01-0000016b8e22 "2026-12-20 01:59" 0 "01-0000016b8e22 Front door at 2026-12-20 01:59: granted, its rules let it open now"
check 01-0000016b8e22 "2026-12-20 02:00" 1 "01-0000016b8e22 Front door at 2026-12-20 02:00: denied (hours), outside its hours"
check 01-0000016b8e22 "2026-11-30 12:00" 1 "01-0000016b8e22 Front door at 2026-11-30 12:00: denied (not_yet), before its first day, 2026-12-01"
check 01-0000016b8e22 "2026-12-31 12:00" 0 "01-0000016b8e22 Front door at 2026-12-31 12:00: granted, its rules let it open now"
check 01-0000016b8e22 "2027-01-01 12:00" 1 "01-0000016b8e22 Front door at 2027-01-01 12:00: denied (expired), after its last day, 2026-12-31"
check 0c-000000a1b2c3 "2026-12-18 12:00" 1 "0c-000000a1b2c3 Lost badge at 2026-12-18 12:00: denied (off), the book says off for it"
check 81-0000817e0100 "2026-12-18 12:00" 1 "81-0000817e0100 at 2026-12-18 12:00: denied (unknown), not in the key book"
check 08.0DF042000000 "2026-12-18 12:00" 0 "08-00000042f00d Any time at 2026-12-18 12:00: granted, in the book with no rules: it opens at any time"
# Summer time begins in Berlin on 2026-03-29 at 02:00: 08:00 is still 08:00.
check 10-0008019e3b5a "2026-03-29 08:00" 0 "10-0008019e3b5a Cleaner at 2026-03-29 08:00: granted, its rules let it open now"
check 10-0008019e3b5a "2026-03-29 07:59" 1 "10-0008019e3b5a Cleaner at 2026-03-29 07:59: denied (hours), outside its hours"
check 10-0008019e3b5a "2026-10-25 08:59" 0 "10-0008019e3b5a Cleaner at 2026-10-25 08:59: granted, its rules let it open now"

echo "-- --door-check refuses what it cannot judge, with exit 2"
refused() {
  local rc
  TZ=$BERLIN timeout 10 "$READ" "$@" >"$WORK/out" 2>"$WORK/err"
  rc=$?
  [[ $rc -eq 2 && ! -s $WORK/out ]] || fail "'$*' exited $rc: $(cat "$WORK/out" "$WORK/err")"
}
refused --keys "$WORK/keys.txt" --door-check 01-0000016b8e22 --at "2026-03-29 02:30"  # the hour skipped
grep -q "^kestrova-read: --at takes a local date and time" "$WORK/err" || fail "skipped hour: $(cat "$WORK/err")"
refused --keys "$WORK/keys.txt" --door-check 01-0000016b8e22 --at 7d
refused --keys "$WORK/keys.txt" --door-check front-door
refused --door-check 01-0000016b8e22
refused --keys "$WORK/keys.txt" --at "2026-12-18 08:00"

echo "-- a rule that does not read stops the start: FILE:LINE"
printf '01-0000016b8e22 Front door\n  hours Mo-Fr 08:00-18:00\n  until 2026-13-01\n' >"$WORK/bad.txt"
for args in "--door-check 01-0000016b8e22" "--com1 $WORK/no-such-reader"; do
  # shellcheck disable=SC2086
  refused --keys "$WORK/bad.txt" $args
  [[ $(cat "$WORK/err") == "kestrova-read: $WORK/bad.txt:3: until takes a date, YYYY-MM-DD: 2026-13-01" ]] ||
    fail "bad rule with $args: $(cat "$WORK/err")"
done

echo "-- a book with rules and no door: the events as before"
"$SIM" --link "$WORK/tty" --number 3 --interval 150 01-0000016B8E22 0C-000000A1B2C3 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
await test -e "$WORK/tty" || fail "no simulator"
out=$(timeout 30 "$READ" --com1 "$WORK/tty" --keys "$WORK/keys.txt" --count 2 --format json 2>"$WORK/read.err")
[[ $(grep -c '"name":"Front door"' <<<"$out") -eq 1 && $(grep -c '"name":"Lost badge"' <<<"$out") -eq 1 ]] ||
  fail "named events: $out $(cat "$WORK/read.err")"
grep -q '"access"\|"reason"' <<<"$out" && fail "a verdict without a door: $out"
out=$(timeout 30 "$READ" --com1 "$WORK/tty" --keys "$WORK/keys.txt" --count 1 --format csv 2>"$WORK/read.err")
[[ $(head -n1 <<<"$out") == $'time,event,port,device,number,family,type,serial,crc,crc_ok,w1,name,line,id\r' ]] ||
  fail "CSV header: $(head -n1 <<<"$out")"

finish
