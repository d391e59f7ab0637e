#!/usr/bin/env bash
# kestrova-read on the other 1-Wire adapters: a real owserver, started here
# on a free loopback port with its simulated bus, and a w1 folder that the
# test makes and changes.
# Usage: adapters_e2e.sh KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
READ=$1
WORK=$(mktemp -d)
OW_PID=
READER=
OWSERVER=$(command -v owserver || echo /usr/bin/owserver)

trap 'stop_all $READER $OW_PID' EXIT
# Waits until the file has N lines.
wait_lines() {
  await_lines "$1" "$2" || fail "$1 has $(wc -l <"$1") lines, not $2:"$'\n'"$(cat "$1")"
}
PORT=$(free_port)
# Starts owserver with a simulated bus of the given families, and any other
# options of owserver's.
start_owserver() {
  "$OWSERVER" --tester="$1" "${@:2}" -p "127.0.0.1:$PORT" --foreground --error_level=0 >/dev/null 2>&1 &
  OW_PID=$!
  for _ in $(seq 100); do port_open "$PORT" && return; sleep 0.05; done
  fail "owserver did not start"
}
stop_owserver() {
  kill "$OW_PID"; wait "$OW_PID" 2>/dev/null; OW_PID=
}
# Waits until the reader said what rests on the bus at its start (FILE is
# its standard error).
wait_listed() {
  for _ in $(seq 100); do grep -q "rest on it at the start" "$1" && return 0; sleep 0.1; done
  fail "the bus at the start was not said: $(cat "$1")"
}

echo "-- owserver: what rests at the start no touch; touches, removals, an owserver that goes and comes back"
start_owserver 01,81  # a key resting, and the adapter's own chip
"$READ" --owserver "127.0.0.1:$PORT" --format json >"$WORK/ow" 2>"$WORK/ow.err" &
READER=$!
wait_listed "$WORK/ow.err"
grep -q ": 1 key(s) rest on it at the start" "$WORK/ow.err" || fail "the resting key: $(cat "$WORK/ow.err")"
# Stops owserver until the reader said its Nth outage.
outage() {
  stop_owserver
  for _ in $(seq 100); do [[ $(grep -c "trying again" "$WORK/ow.err") -ge $1 ]] && break; sleep 0.1; done
}
outage 1
start_owserver 01,0C  # the resting key stays, a DS1996 came
wait_lines "$WORK/ow" 1
[[ $(wc -l <"$WORK/ow") -eq 1 ]] || fail "the key resting from the start was touched: $(cat "$WORK/ow")"
outage 2
start_owserver 01,0C,01  # another DS1990 came
wait_lines "$WORK/ow" 2
grep -q '"event":"touch","port":"owserver","device":"127.0.0.1:'"$PORT"'","number":null,"family":"01","type":"DS1990","serial":"0002FE010000","crc":"[0-9A-F]*","crc_ok":true,"w1":"01-0002fe010000","name":null,"line":null,"id":"[0-9a-f]*-[0-9]*"}' "$WORK/ow" ||
  fail "owserver touch: $(cat "$WORK/ow")"
grep -q '"event":"touch".*"w1":"0c-0001f30c0000"' "$WORK/ow" || fail "second touch: $(cat "$WORK/ow")"
outage 3
start_owserver 01,10,01  # the DS1996 went, a DS1920 came
wait_lines "$WORK/ow" 4
sed -n 3,4p "$WORK/ow" | grep -q '"event":"removal".*"w1":"0c-0001f30c0000"' || fail "removal after the restart: $(cat "$WORK/ow")"
sed -n 3,4p "$WORK/ow" | grep -q '"event":"touch".*"family":"10","type":"DS1920"' || fail "touch after the restart: $(cat "$WORK/ow")"
grep -q '"w1":"01-0000fe010000"' "$WORK/ow" && fail "a key that rested from the start was an event"
[[ $(wc -l <"$WORK/ow") -eq 4 ]] || fail "owserver events: $(cat "$WORK/ow")"
[[ $(grep -c "trying again" "$WORK/ow.err") -eq 3 ]] || fail "each outage was not said once: $(cat "$WORK/ow.err")"
grep -q ": back" "$WORK/ow.err" || fail "the return was not said: $(cat "$WORK/ow.err")"
kill -TERM "$READER"; wait "$READER"
rc=$?
[[ $rc -eq 0 ]] || fail "SIGTERM exit $rc"
READER=
stop_owserver

echo "-- owserver with aliases and a USB adapter's own chip: real IDs, no chip; --family"
printf '01.000001FE0000 = FrontDoorKey\n' >"$WORK/aliases"
start_owserver 81 -a "$WORK/aliases"  # the bus at the start: the adapter's chip alone
"$READ" --owserver "127.0.0.1:$PORT" --format json >"$WORK/alias" 2>"$WORK/alias.err" &
READER=$!
wait_listed "$WORK/alias.err"
stop_owserver
start_owserver 01,81,0C,28 -a "$WORK/aliases"
wait_lines "$WORK/alias" 3
kill -TERM "$READER"; wait "$READER"
READER=
grep -q '"family":"01","type":"DS1990","serial":"0000FE010000","crc":"CB","crc_ok":true,"w1":"01-0000fe010000"' "$WORK/alias" ||
  fail "the aliased key: $(cat "$WORK/alias")"
grep -q '"w1":"0c-0002f30c0000"' "$WORK/alias" && grep -q '"family":"28"' "$WORK/alias" || fail "the others: $(cat "$WORK/alias")"
grep -q '"family":"81"' "$WORK/alias" && fail "the adapter's chip was an event: $(cat "$WORK/alias")"
[[ $(wc -l <"$WORK/alias") -eq 3 ]] || fail "alias events: $(cat "$WORK/alias")"
stop_owserver
start_owserver 28  # the bus at the start: a thermometer, which --family leaves out
timeout 30 "$READ" --owserver "127.0.0.1:$PORT" --family 01,81 --count 2 >"$WORK/family" 2>"$WORK/family.err" &
READER=$!
wait_listed "$WORK/family.err"
stop_owserver
start_owserver 01,81
wait "$READER"
READER=
out=$(sort "$WORK/family")
[[ $out == $'touch   01-0000fe010000 DS1990
touch   81-00017e810000 family 81' ]] || fail "--family 01,81: $out"
stop_owserver

echo "-- w1 folder: what rests at the start no touch; touches, removals, names, a hook; a folder that goes"
mkdir -p "$WORK/w1/w1_bus_master1" "$WORK/w1/01-000000000001"
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
printf '#!/bin/sh\necho "$KESTROVA_EVENT $KESTROVA_W1 $KESTROVA_NAME" >> "$0.log"\n' >"$WORK/hook"
chmod +x "$WORK/hook"
"$READ" --w1 "$WORK/w1" --keys "$WORK/keys" --exec "$WORK/hook" --reconnect 1 >"$WORK/w1.out" 2>"$WORK/w1.err" &
READER=$!
wait_listed "$WORK/w1.err"
mkdir "$WORK/w1/01-0000016b8e22"
wait_lines "$WORK/w1.out" 1
mkdir "$WORK/w1/0c-000000a1b2c3"
wait_lines "$WORK/w1.out" 2
rmdir "$WORK/w1/01-0000016b8e22"
wait_lines "$WORK/w1.out" 3
expected=$'touch   01-0000016b8e22 DS1990 Front door\ntouch   0c-000000a1b2c3 DS1996\nremoval 01-0000016b8e22 DS1990 Front door'
[[ $(cat "$WORK/w1.out") == "$expected" ]] || fail "w1 lines:"$'\n'"$(cat "$WORK/w1.out")"
mv "$WORK/w1" "$WORK/w1.away"
for _ in $(seq 100); do grep -q "the w1 folder went away" "$WORK/w1.err" && break; sleep 0.1; done
grep -q "the w1 folder went away" "$WORK/w1.err" || fail "the folder's going was not said: $(cat "$WORK/w1.err")"
rmdir "$WORK/w1.away/0c-000000a1b2c3"
mv "$WORK/w1.away" "$WORK/w1"
wait_lines "$WORK/w1.out" 4
[[ $(tail -n1 "$WORK/w1.out") == "removal 0c-000000a1b2c3 DS1996" ]] || fail "after the folder came back: $(tail -n1 "$WORK/w1.out")"
kill -TERM "$READER"; wait "$READER"
READER=
[[ $(cat "$WORK/hook.log") == $'touch 01-0000016b8e22 Front door\ntouch 0c-000000a1b2c3 \nremoval 01-0000016b8e22 Front door\nremoval 0c-000000a1b2c3 ' ]] ||
  fail "hook runs:"$'\n'"$(cat "$WORK/hook.log")"
err=$(timeout 10 "$READ" --w1 "$WORK/nonexistent" 2>&1 >/dev/null)
rc=$?
[[ $rc -eq 1 && $err == "kestrova-read: cannot read the w1 folder: $WORK/nonexistent: No such file or directory" ]] ||
  fail "a missing folder: exit $rc, said: $err"
"$READ" --w1 --owserver localhost >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "two sources at once were taken"

finish
