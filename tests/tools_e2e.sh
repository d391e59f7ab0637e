#!/usr/bin/env bash
# kestrova-read against kestrova-sim on a pseudo-terminal: keys in, lines out.
# Usage: tools_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
SIM_PID=

cleanup() {
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  stop_all
}
trap cleanup EXIT

# The headless programs link no Qt: they run on boards where none is installed.
if ldd "$READ" "$SIM" | grep -i 'libqt'; then fail "a headless program links Qt"; fi

# Starts the simulator with the given arguments; sets DEVICE.
start_sim() {
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  # Emptied here, before the new simulator starts: were it left to the
  # simulator's own redirection, the wait below could read the last one's
  # device in the moment before the new one truncates the file.
  : >"$WORK/sim.err"
  : >"$WORK/sim.out"
  "$SIM" --link "$WORK/tty" "$@" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 100); do
    [[ -s $WORK/sim.out ]] && break
    sleep 0.05
  done
  DEVICE=$(head -n1 "$WORK/sim.out")
  [[ -c $DEVICE ]] || fail "simulator gave no device: '$DEVICE'"
}

# The keys' lines as the reader must show them, worked out by hand from each
# key's ROM (CRC-8 over family code and serial number, least significant first).
EXPECTED=$'  3   DS1990    0000016B8E22    23\n  3   DS1996    000000A1B2C3    29\n  3    DS1992    00000042F00D    FA\n  3   DS1920    0008019E3B5A    C7'
KEYS=(01-0000016B8E22 0C-000000A1B2C3 08-00000042F00D 10-0008019E3B5A)

echo "-- four keys at 9600 bit/s"
start_sim --number 3 --interval 150 "${KEYS[@]}"
out=$(timeout 30 "$READ" --com1 "$WORK/tty" --count 4 2>"$WORK/read.err")
rc=$?
[[ $rc -eq 0 ]] || fail "kestrova-read exited $rc: $(cat "$WORK/read.err")"
[[ $out == "$EXPECTED" ]] || fail "lines differ:"$'\n'"$out"$'\n'"expected:"$'\n'"$EXPECTED"
grep -q "host set 9600 bit/s, 8 data bits, mark parity, 1 stop bit" "$WORK/sim.err" ||
  fail "line settings at 9600: $(cat "$WORK/sim.err")"
grep -q "wake byte 0x55" "$WORK/sim.err" || fail "no wake byte seen"

echo "-- split replies at 14400 bit/s on COM2"
start_sim --number 3 --interval 600 --split "${KEYS[@]:0:2}"
out=$(timeout 30 "$READ" --port 2 --speed 14400 --com2 "$DEVICE" --count 2 2>"$WORK/read.err")
[[ $out == "$(head -n2 <<<"$EXPECTED")" ]] || fail "split lines differ:"$'\n'"$out"
grep -q "host set 14400 bit/s, 8 data bits, mark parity, 1 stop bit" "$WORK/sim.err" ||
  fail "line settings at 14400: $(cat "$WORK/sim.err")"

echo "-- stray bytes, then a key: the key's line and nothing else"
start_sim --number 3 --interval 900 --raw 0102 "${KEYS[0]}" "${KEYS[1]}"
out=$(timeout 30 "$READ" --com1 "$DEVICE" --count 2 --speed 19200 2>"$WORK/read.err")
[[ $out == "$(head -n2 <<<"$EXPECTED")" ]] || fail "burst lines differ:"$'\n'"$out"
grep -q "host set 19200 bit/s" "$WORK/sim.err" || fail "line settings at 19200"

echo "-- a missing device"
err=$(timeout 30 "$READ" --com1 /nonexistent/kestrova-tty --count 1 2>&1 >/dev/null)
rc=$?
[[ $rc -eq 1 ]] || fail "missing device exited $rc"
[[ $err == "Hевозможно откpыть поpт COM1: "* ]] || fail "missing device said: $err"

echo "-- under systemd, messages carry the journal's priorities"
: >"$WORK/journal"
JOURNAL_STREAM=$(stat -c '%d:%i' "$WORK/journal") timeout 30 "$READ" --com1 /nonexistent/kestrova-tty 2>>"$WORK/journal"
[[ $(head -n1 "$WORK/journal") == "<3>Hевозможно откpыть поpт COM1: "* ]] || fail "journal line: $(head -n1 "$WORK/journal")"

# Waits until the simulator has seen N wake bytes in all: a reader is on.
await_wakes() {
  for _ in $(seq 200); do
    (($(grep -c "wake byte" "$WORK/sim.err") >= $1)) && return 0
    sleep 0.05
  done
  fail "no reader woke the simulator"
}

echo "-- a port another program holds, under another name of the same device"
start_sim --interval 5000
"$READ" --com1 "$WORK/tty" >/dev/null 2>&1 &
holder=$!
await_wakes 1
err=$(timeout 30 "$READ" --com1 "$DEVICE" --count 1 2>&1 >/dev/null)
rc=$?
kill -INT "$holder"
wait "$holder"
holder_rc=$?
[[ $rc -eq 1 && $err == "Hевозможно откpыть поpт COM1: $DEVICE: in use by process $holder (kestrova-read)" ]] ||
  fail "held port: exit $rc, said: $err"
[[ $holder_rc -eq 0 ]] || fail "SIGINT ended the reader with $holder_rc"
wakes=1
for sig in TERM HUP; do
  "$READ" --com1 "$DEVICE" >/dev/null 2>&1 &
  holder=$!
  wakes=$((wakes + 1))
  await_wakes $wakes
  kill -$sig "$holder"
  wait "$holder"
  rc=$?
  [[ $rc -eq 0 ]] || fail "SIG$sig ended the reader with $rc"
done

echo "-- a FIFO in place of the port's lock file is refused, not waited on"
lock=/tmp/LCK..$(tr / _ <<<"${DEVICE#/dev/}")
mkfifo "$lock"
err=$(timeout 30 "$READ" --com1 "$DEVICE" --count 1 2>&1 >/dev/null)
rc=$?
rm -f "$lock"
[[ $rc -eq 1 && $err == "Hевозможно откpыть поpт COM1: $DEVICE: its lock file $lock is no regular file" ]] ||
  fail "FIFO lock file: exit $rc, said: $err"

echo "-- a reader killed at 14400 leaves its settings; the next one reads"
start_sim --number 3 --interval 300 --repeat "${KEYS[0]}"
"$READ" --com1 "$DEVICE" --speed 14400 >/dev/null 2>&1 &
holder=$!
await_wakes 1
kill -KILL "$holder"
wait "$holder" 2>/dev/null
out=$(timeout 30 "$READ" --com1 "$DEVICE" --count 1 2>"$WORK/read.err")
rc=$?
[[ $rc -eq 0 && $out == "$(head -n1 <<<"$EXPECTED")" ]] || fail "after a kill: exit $rc, $out $(cat "$WORK/read.err")"

echo "-- the device goes away"
start_sim --number 3 --interval 300 --repeat "${KEYS[0]}"
timeout 30 "$READ" --com1 "$DEVICE" >"$WORK/read.out" 2>"$WORK/read.err" &
reader=$!
await_lines "$WORK/read.out" 1 || fail "no key read before the device went"
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=
start=$(date +%s%N)
wait "$reader"
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
[[ $rc -eq 1 ]] || fail "a lost device exited $rc"
((took < 1500)) || fail "a lost device took $took ms to notice"
grep -q "^Потеряна связь с поpтом COM1: $DEVICE: " "$WORK/read.err" || fail "lost device said: $(cat "$WORK/read.err")"
[[ -s $WORK/read.out ]] || fail "no key read before the device went"

echo "-- a simulator whose reader has gone still hears its stop signals"
# Once the reader has gone nobody empties the pseudo-terminal: the replies
# fill its buffer until a write cannot go on, which the simulator says.
for sig in TERM INT HUP; do
  start_sim --number 3 --interval 1 --repeat "${KEYS[0]}"
  timeout 30 "$READ" --com1 "$DEVICE" --count 1 >/dev/null 2>&1 || fail "no key read before the reader went"
  for _ in $(seq 400); do
    grep -q "nobody reads the port" "$WORK/sim.err" && break
    sleep 0.05
  done
  grep -q "nobody reads the port" "$WORK/sim.err" || fail "the simulator never said that its writes wait"
  start=$(date +%s%N)
  kill -$sig "$SIM_PID"
  for _ in $(seq 100); do
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  took=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$SIM_PID" 2>/dev/null; then
    fail "SIG$sig did not stop a simulator whose reader has gone"
    kill -KILL "$SIM_PID"
  fi
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=
  echo "   SIG$sig stopped it in $took ms"
  ((took < 5000)) || fail "SIG$sig took $took ms to stop the simulator"
done

echo "-- events: JSON with names from the key book, CSV, a hook per event"
printf '# keys\n01-0000016b8e22 Front door, "main"\n0C-000000A1B2C3 Гость\n' >"$WORK/keys"
start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
out=$(TZ=UTC timeout 30 "$READ" --com1 "$DEVICE" --count 2 --format json --keys "$WORK/keys" 2>"$WORK/read.err")
re1='^\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}\+00:00","event":"touch","port":"COM1","device":"'"$DEVICE"'","number":3,"family":"01","type":"DS1990","serial":"0000016B8E22","crc":"23","crc_ok":true,"w1":"01-0000016b8e22","name":"Front door, \\"main\\"","line":"  3   DS1990    0000016B8E22    23","id":"([0-9a-f]{16}-[0-9]+)"\}$'
[[ $(head -n1 <<<"$out") =~ $re1 ]] || fail "json line 1: $(head -n1 <<<"$out")"
first_id=${BASH_REMATCH[1]}
# Each event's id is this run's name and the event's number.
[[ $(tail -n1 <<<"$out") == *'"w1":"0c-000000a1b2c3","name":"Гость","line":"  3   DS1996    000000A1B2C3    29","id":"'"${first_id%-1}-2"'"}' ]] ||
  fail "json line 2: $(tail -n1 <<<"$out")"

start_sim --number 3 --interval 150 "${KEYS[0]}"
out=$(timeout 30 "$READ" --com1 "$DEVICE" --count 1 --format csv --keys "$WORK/keys" 2>"$WORK/read.err")
[[ $(head -n1 <<<"$out") == $'time,event,port,device,number,family,type,serial,crc,crc_ok,w1,name,line,id\r' ]] || fail "csv header: $out"
[[ $(tail -n1 <<<"$out") == *',3,01,DS1990,0000016B8E22,23,true,01-0000016b8e22,"Front door, ""main""",  3   DS1990    0000016B8E22    23,'*-1$'\r' ]] ||
  fail "csv row: $(tail -n1 <<<"$out")"

printf '#!/bin/sh\nsleep 1\nprintf "%%s|%%s\\n" "$KESTROVA_W1" "$KESTROVA_NAME" >> "$0.log"\n' >"$WORK/hook"
chmod +x "$WORK/hook"
start_sim --number 3 --interval 150 "${KEYS[@]:0:3}"
start=$(date +%s%N)
out=$(timeout 30 "$READ" --com1 "$DEVICE" --count 3 --keys "$WORK/keys" --exec "$WORK/hook" 2>"$WORK/read.err")
[[ $out == "$(head -n3 <<<"$EXPECTED")" ]] || fail "lines beside a slow hook: $out"
[[ $(cat "$WORK/hook.log" 2>/dev/null) == $'01-0000016b8e22|Front door, "main"\n0c-000000a1b2c3|Гость\n08-00000042f00d|' ]] ||
  fail "hook runs: $(cat "$WORK/hook.log" 2>/dev/null)"

echo "-- a resting key is one touch"
start_sim --number 3 --interval 200 --repeat "${KEYS[0]}"
timeout 3 "$READ" --com1 "$DEVICE" --hold 1000 >"$WORK/held" 2>/dev/null
[[ $(wc -l <"$WORK/held") -eq 1 ]] || fail "--hold 1000 wrote $(wc -l <"$WORK/held") lines"

echo "-- output that cannot be written ends reading"
start_sim --number 3 --interval 200 --repeat "${KEYS[0]}"
out=$( (
  timeout 10 "$READ" --com1 "$DEVICE" 2>"$WORK/read.err"
  echo "exit $?" >"$WORK/rc"
) | head -n1)
[[ $out == "$(head -n1 <<<"$EXPECTED")" && $(cat "$WORK/rc") == "exit 1" ]] ||
  fail "a reader of the output that went away: $out, $(cat "$WORK/rc")"
grep -q "cannot write" "$WORK/read.err" && fail "a closed pipe was reported: $(cat "$WORK/read.err")"
timeout 10 "$READ" --com1 "$DEVICE" --format csv >/dev/full 2>"$WORK/read.err"
rc=$?
[[ $rc -eq 1 ]] && grep -q "^kestrova-read: cannot write the events: No space left on device$" "$WORK/read.err" ||
  fail "a full disk: exit $rc, said: $(cat "$WORK/read.err")"

echo "-- a bad key book"
printf '01-0000016b8e22 ok\nnot-a-key x\n' >"$WORK/badkeys"
err=$("$READ" --keys "$WORK/badkeys" 2>&1 >/dev/null)
rc=$?
[[ $rc -eq 2 && $err == *"$WORK/badkeys:2: not a key name"* ]] || fail "bad key book: exit $rc, said: $err"

echo "-- bad arguments and help"
"$READ" --speed 1200 >/dev/null 2>"$WORK/usage"
rc=$?
[[ $rc -eq 2 && $(cat "$WORK/usage") == "kestrova-read: --speed takes 9600, 14400 or 19200: 1200"$'\n'"Try 'kestrova-read --help' for more." ]] ||
  fail "bad speed exited $rc: $(cat "$WORK/usage")"
"$READ" --port >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "--port without a value"
"$READ" --help | grep -q "^Usage: kestrova-read" || fail "--help"
"$READ" --bogus >/dev/null 2>"$WORK/usage"
[[ $? -eq 2 ]] && grep -q "Unknown option 'bogus'" "$WORK/usage" || fail "--bogus: $(head -n1 "$WORK/usage")"
"$SIM" --number 08 --link "$WORK/n08" 01-0000016B8E22 >"$WORK/n08.out" 2>/dev/null &
n08=$!
for _ in $(seq 100); do [[ -s $WORK/n08.out ]] && break; sleep 0.05; done
[[ -s $WORK/n08.out ]] || fail "the simulator refused --number 08"
out=$(timeout 10 "$READ" --com1 "$WORK/n08" --count 1 2>/dev/null)
[[ $out == "  8   DS1990    0000016B8E22    23" ]] || fail "--number 08 gave: $out"
# A second simulator given the link the first holds refuses it, in one
# line, and the link stays the first one's.
held=$(readlink "$WORK/n08")
timeout 10 "$SIM" --link "$WORK/n08" 01-0000016B8E22 >/dev/null 2>"$WORK/n08.err"
rc=$?
[[ $rc -eq 1 && $(cat "$WORK/n08.err") == "kestrova-sim: $WORK/n08 links to $held, a pseudo-terminal still open (another simulator's): give another link" ]] ||
  fail "a second simulator on a held link exited $rc: $(cat "$WORK/n08.err")"
[[ $(readlink "$WORK/n08") == "$held" ]] || fail "the refused simulator changed the link"
kill "$n08"; wait "$n08" 2>/dev/null
[[ ! -e $WORK/n08 && ! -L $WORK/n08 ]] || fail "the simulator left its link behind"
"$SIM" --raw xyz >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "simulator took a bad --raw"

echo "-- the device handed to a group, or given a mode"
# Another user's program (a service in the dialout group) opens it then.
group=$(id -gn)
for args in "--group $group|crw-rw----|$group" "--mode 0666|crw-rw-rw-|" "--group $group --mode 0640|crw-r-----|$group"; do
  IFS='|' read -r options mode owner <<<"$args"
  # shellcheck disable=SC2086
  start_sim $options
  [[ $(stat -L -c %A "$WORK/tty") == "$mode" ]] || fail "$options: the device is $(stat -L -c %A "$WORK/tty")"
  [[ -z $owner || $(stat -L -c %G "$WORK/tty") == "$owner" ]] || fail "$options: the device's group is $(stat -L -c %G "$WORK/tty")"
  out=$(timeout 10 "$READ" --com1 "$WORK/tty" --count 1 2>/dev/null)
  [[ $out == "$(head -n1 <<<"$EXPECTED" | sed 's/^  3/  1/')" ]] || fail "$options: the reader read $out"
done
for bad in "--mode 999" "--mode rw" "--group no-such-group-here"; do
  # shellcheck disable=SC2086
  "$SIM" $bad >/dev/null 2>"$WORK/bad.err"
  [[ $? -ne 0 ]] || fail "the simulator took $bad"
done
grep -q "no group no-such-group-here" "$WORK/bad.err" || fail "an unknown group: $(cat "$WORK/bad.err")"

finish
