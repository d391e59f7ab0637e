#!/usr/bin/env bash
# kestrova-read.exe under Wine against the Linux kestrova-sim: COM1 of the
# prefix linked to the simulator's pseudo-terminal, and to nothing else.
# Keys in, lines and JSON out; the journal keeps them and --seen lists them;
# a hook runs for each; a port that is not there is refused with the
# reader's own text; Ctrl-C (SIGINT, which Wine hands to the console control
# handler) ends it within 5 s, a hung hook included. Run by
# scripts/windows.sh, in its prefix, with its Wine server up.
# Usage: reader_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE HOOK_PROBE_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
HOOK=$3

wine_start_checked

# Standard output as it came, but for the CR of a Windows line end the
# writers do not add themselves.
read_com1() {
  timeout 60 wine "$READ" --com1 COM1 "$@" 2>"$WORK/read.err"
}

EXPECTED=$'  3   DS1990    0000016B8E22    23\n  3   DS1996    000000A1B2C3    29\n  3    DS1992    00000042F00D    FA\n  3   DS1920    0008019E3B5A    C7'
KEYS=(01-0000016B8E22 0C-000000A1B2C3 08-00000042F00D 10-0008019E3B5A)

echo "-- four keys through \\\\.\\COM1"
start_sim --number 3 --interval 150 "${KEYS[@]}"
out=$(read_com1 --count 4)
rc=$?
[[ $rc -eq 0 ]] || fail "kestrova-read.exe exited $rc: $(cat "$WORK/read.err")"
[[ $out == "$EXPECTED" ]] || fail "lines differ:"$'\n'"$out"$'\n'"expected:"$'\n'"$EXPECTED"
grep -q "host set 9600 bit/s, 8 data bits, mark parity, 1 stop bit" "$WORK/sim.err" ||
  fail "line settings at 9600: $(cat "$WORK/sim.err")"
grep -q "wake byte 0x55" "$WORK/sim.err" || fail "no wake byte seen"
grep -q "COM1, speed: 9600 on COM1" "$WORK/read.err" || fail "start line: $(cat "$WORK/read.err")"
# A pseudo-terminal has no modem lines: said once, and reading goes on.
[[ $(grep -c "cannot switch" "$WORK/read.err") -le 1 ]] || fail "modem lines said more than once: $(cat "$WORK/read.err")"

echo "-- JSON with names from the key book"
printf '# keys\n01-0000016b8e22 Front door\n0C-000000A1B2C3 Гость\n' >"$WORK/keys"
start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
out=$(read_com1 --count 2 --format json --keys "$WORK/keys")
re1='^\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}","event":"touch","port":"COM1","device":"COM1","number":3,"family":"01","type":"DS1990","serial":"0000016B8E22","crc":"23","crc_ok":true,"w1":"01-0000016b8e22","name":"Front door","line":"  3   DS1990    0000016B8E22    23","id":"[0-9a-f]{16}-1"\}$'
[[ $(head -n1 <<<"$out") =~ $re1 ]] || fail "json line 1: $(head -n1 <<<"$out")"
[[ $(tail -n1 <<<"$out") == *'"w1":"0c-000000a1b2c3","name":"Гость","line":"  3   DS1996    000000A1B2C3    29","id":"'*'-2"}' ]] ||
  fail "json line 2: $(tail -n1 <<<"$out")"

echo "-- the journal keeps them; --seen lists them"
start_sim --number 3 --interval 150 "${KEYS[@]:0:3}"
out=$(read_com1 --count 3 --journal "$WORK/journal.db")
[[ $out == "$(head -n3 <<<"$EXPECTED")" ]] || fail "lines with the journal: $out $(cat "$WORK/read.err")"
seen=$(timeout 60 wine "$READ" --journal "$WORK/journal.db" --seen --format csv 2>&1)
[[ $(head -n1 <<<"$seen") == $'w1,type,name,first,last,touches,crc_ok\r' && $(wc -l <<<"$seen") -eq 4 ]] ||
  fail "--seen: $seen"
for w1 in 01-0000016b8e22,DS1990 0c-000000a1b2c3,DS1996 08-00000042f00d,DS1992; do
  grep -q "^$w1,,.*,1,true" <<<"$seen" || fail "--seen lacks $w1: $seen"
done

echo "-- a port that is not there"
wine_ports_unmap 1
out=$(timeout 60 wine "$READ" --port 2 --com2 COM9 --count 1 2>&1)
rc=$?
[[ $rc -eq 1 ]] || fail "a missing port exited $rc"
[[ $out == "Hевозможно откpыть поpт COM2: COM9: "* ]] || fail "a missing port said: $out"

echo "-- options Windows has not got are refused"
out=$(timeout 60 wine "$READ" --w1 'C:\w1' 2>&1)
[[ $? -eq 2 && $out == *"--w1 reads Linux's w1 bus: use --owserver on Windows"* ]] || fail "--w1: $out"
out=$(timeout 60 wine "$READ" --exec C:\\no-such-hook.exe 2>&1)
[[ $? -eq 2 && $out == *"cannot run the hook"* ]] || fail "--exec with no program: $out"

echo "-- a hook for each event: the fields in its environment, the record on its input"
start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
out=$(PROBE_LOG=$WORK/hook.log KESTROVA_MQTT_PASSWORD=secret read_com1 --count 2 --keys "$WORK/keys" --exec "$HOOK")
[[ $out == "$(head -n2 <<<"$EXPECTED")" ]] || fail "lines beside the hook: $out $(cat "$WORK/read.err")"
# The reader waits for the runs that wait when it ends: both are in.
hooked=$(cat "$WORK/hook.log" 2>/dev/null)
[[ $(wc -l <<<"$hooked") -eq 2 ]] || fail "hook runs: $hooked"
[[ $(head -n1 <<<"$hooked") == '01-0000016b8e22|Front door|no password|{"time":'*'"w1":"01-0000016b8e22","name":"Front door",'*'"id":"'*'-1"}' ]] ||
  fail "first hook run: $(head -n1 <<<"$hooked")"
[[ $(tail -n1 <<<"$hooked") == '0c-000000a1b2c3|'*'|no password|{"time":'*'"id":"'*'-2"}' ]] ||
  fail "second hook run: $(tail -n1 <<<"$hooked")"

echo "-- Ctrl-C ends it within 5 s, a hook that hangs killed"
start_sim --number 3 --interval 200 --repeat "${KEYS[0]}"
PROBE_LOG=$WORK/hung.log PROBE_SLEEP_MS=60000 wine "$READ" --com1 COM1 --exec "$HOOK" >"$WORK/stop.out" 2>"$WORK/stop.err" &
READ_PID=$!
for _ in $(seq 300); do
  [[ -s $WORK/stop.out ]] && break
  sleep 0.1
done
[[ -s $WORK/stop.out ]] || fail "no key before the stop: $(cat "$WORK/stop.err")"
interrupt_reader 0 "$WORK/stop.err" &&
  { grep -q "still ran at the stop and was killed" "$WORK/stop.err" || fail "the hung hook: $(cat "$WORK/stop.err")"; }

wine_ports_check || fail "a COM port names a serial device"
finish
