#!/usr/bin/env bash
# The door through a USB relay, end to end, the broker away but for the
# last part: a relay module simulated on a pseudo-terminal
# (support/fake_relay.py, logging the LCUS frames with their times) and
# kestrova-sim as the reader. Denied keys never touch the lock; a book
# every user can write is said; a granted key releases the lock for
# --door-open and the door's own timer locks it; a stop during a release
# locks at once; after a kill -9 during a release the next start locks
# first; a relay another reader holds, or none, stops the start with exit
# 2, as door options it cannot take do; a relay that goes away is said
# once and reading goes on, and it is taken back with --reconnect; with a
# broker, the relay's trouble is the reader's retained door status.
# Usage: door_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
SIM_PID=
RELAY_PID=
READ_PID=
source "$SUPPORT/sim.sh"
source "$SUPPORT/broker.sh"
trap 'stop_all $READ_PID $SIM_PID $RELAY_PID $BROKER_PID' EXIT

GRANTED=01-0000016B8E22
DENIED=0C-000000A1B2C3
EXPIRED=01-000000C0FFEE
printf '%s Alice\n%s Bob\n  until 2020-12-31\n' "$(tr 'A-F' 'a-f' <<<"$GRANTED")" "$(tr 'A-F' 'a-f' <<<"$EXPIRED")" \
  >"$WORK/keys"
chmod 600 "$WORK/keys"

start_relay() {
  [[ -n $RELAY_PID ]] && kill "$RELAY_PID" 2>/dev/null && wait "$RELAY_PID" 2>/dev/null
  rm -f "$WORK/relay.out" "$WORK/relay.log"
  python3 "$SUPPORT/fake_relay.py" "$WORK/relay" "$WORK/relay.log" >"$WORK/relay.out" &
  RELAY_PID=$!
  await grep -q ready "$WORK/relay.out" || fail "the fake relay did not start"
}
# kestrova-read on the simulated reader and relay, in the background.
start_read() {
  "$READ" --com1 "$WORK/tty" --keys "$WORK/keys" --door "relay:$WORK/relay" --format json "$@" \
    >"$WORK/events" 2>"$WORK/err" &
  READ_PID=$!
}
stop_read() {  # SIGNAL
  kill "-$1" "$READ_PID" 2>/dev/null
  { wait "$READ_PID"; } 2>/dev/null
  local code=$?
  READ_PID=
  return $code
}
frames() { grep -cE " $1 1\$" "$WORK/relay.log" 2>/dev/null; }
last_frame() { tail -1 "$WORK/relay.log" | cut -d' ' -f2; }
# The relay logs what it took a moment after it came: a check after the
# reader ended waits for the frame it stands for.
last_frame_is() { [[ $(last_frame) == "$1" ]]; }

# Denied keys, one not in the book and one past its date: the lock is
# driven off at start and at the end, never on.
start_relay
start_sim --interval 100 --repeat "$DENIED" "$EXPIRED"
: >"$WORK/relay.log"
start_read --count 4 --hold 0
wait "$READ_PID" || fail "denied: kestrova-read ended with $?"
READ_PID=
await matches_past "$WORK/relay.log" ' off 1$' 1
[[ $(frames on) == 0 ]] || fail "denied keys touched the lock: $(cat "$WORK/relay.log")"
[[ $(frames off) -ge 2 && $(head -1 "$WORK/relay.log" | cut -d' ' -f2) == off ]] ||
  fail "denied: the lock was not driven off at start and stop: $(cat "$WORK/relay.log")"
for reason in unknown expired; do
  grep -q "\"access\":\"denied\",\"reason\":\"$reason\"" "$WORK/events" ||
    fail "denied: no $reason key in $(head -3 "$WORK/events")"
done
if grep -q bad "$WORK/relay.log"; then fail "a frame the relay does not take: $(grep bad "$WORK/relay.log")"; fi

# A book that others can write opens the door to them: said at the start,
# with what to do.
chmod 666 "$WORK/keys"
start_read --count 1 --hold 0
wait "$READ_PID" || fail "rights: kestrova-read ended with $?"
READ_PID=
grep -q "door: the key book $WORK/keys opens the door, and another user may change it: .*every user; " "$WORK/err" ||
  fail "rights: a book every user can write was not said: $(cat "$WORK/err")"
chmod 600 "$WORK/keys"

# A granted key releases the lock for the set time, then the door's timer
# locks it with the reader idle.
start_sim --interval 100 "$GRANTED"
: >"$WORK/relay.log"
start_read --door-open 0.5
await matches_past "$WORK/relay.log" ' off 1$' 1 || fail "granted: the lock was not driven on and off again"
awk '$2 == "on" { on = $1 } $2 == "off" && on { print ($1 - on) / 1e6; exit }' "$WORK/relay.log" >"$WORK/held"
held=$(cat "$WORK/held")
# The fake stamps a frame when it reads it, which may lag the write by a
# scheduling slice; the release itself is never shorter than the set time.
[[ -n $held ]] && awk -v ms="$held" 'BEGIN { exit !(ms >= 480 && ms < 3000) }' ||
  fail "granted: released for ${held:-no} ms, not 500: $(cat "$WORK/relay.log")"
[[ $(frames on) == 1 ]] || fail "granted: one touch released the lock $(frames on) times"
grep -q '"access":"granted"' "$WORK/events" || fail "granted: no granted touch in $(head -3 "$WORK/events")"
stop_read TERM || fail "granted: a stop ended with $?"

# A stop during a release locks at once, long before --door-open ends it.
start_sim --interval 100 "$GRANTED"
: >"$WORK/relay.log"
start_read --door-open 60
await matches_past "$WORK/relay.log" ' on 1$' 0 || fail "stop: the lock was never released"
stop_read TERM || fail "stop: ended with $?"
await last_frame_is off || fail "stop: the lock was left released: $(cat "$WORK/relay.log")"

# A kill -9 during a release leaves the relay on; the next start drives it
# off before anything else.
start_sim --interval 100 "$GRANTED"
: >"$WORK/relay.log"
start_read --door-open 60
await matches_past "$WORK/relay.log" ' on 1$' 0 || fail "kill: the lock was never released"
stop_read KILL
[[ $(last_frame) == on ]] || fail "kill: the relay was not left on: $(cat "$WORK/relay.log")"
: >"$WORK/relay.log"
start_sim --interval 100
start_read --door-open 60
await has_lines "$WORK/relay.log" 1 || fail "kill: the next start sent nothing to the relay"
[[ $(head -1 "$WORK/relay.log" | cut -d' ' -f2) == off ]] ||
  fail "kill: the next start did not lock first: $(cat "$WORK/relay.log")"
stop_read TERM || fail "kill: the next run ended with $?"

# A relay another reader holds (its own lock file, its exclusive open):
# one line that says who, exit 2.
: >"$WORK/relay.log"
start_read --door-open 60
await has_lines "$WORK/relay.log" 1 || fail "held: the first reader did not take the relay"
err=$(timeout 10 "$READ" --com1 "$WORK/none" --keys "$WORK/keys" --door "relay:$WORK/relay" 2>&1 >/dev/null)
code=$?
[[ $code == 2 && $(wc -l <<<"$err") == 1 && $err == *"in use by"* ]] || fail "held: exit $code, said \"$err\""
stop_read TERM || fail "held: the first reader ended with $?"

# A relay that is not there: one line with the system's reason, exit 2.
err=$(timeout 10 "$READ" --com1 "$WORK/tty" --keys "$WORK/keys" --door "relay:$WORK/none" 2>&1 >/dev/null)
code=$?
[[ $code == 2 ]] || fail "no relay: exit $code, not 2"
[[ $(wc -l <<<"$err") == 1 && $err == *"$WORK/none"*"No such file"* ]] || fail "no relay: said \"$err\""

# Door options it cannot take: said (with the pointer to --help), exit 2,
# before any device is opened.
for bad in "--door bogus" "--door gpio:gpiochip0" "--door relay:$WORK/relay:0" \
  "--door relay:$WORK/relay --door-open 0.1" "--door relay:$WORK/relay --door-open 61" \
  "--door-open 3" "--door-exit gpio:0:1" "--door relay:$WORK/relay --door-exit relay:x" \
  "--door relay:$WORK/relay --door-held 5" "--door relay:$WORK/relay --door-lockout 5:60"; do
  # shellcheck disable=SC2086
  err=$(timeout 10 "$READ" --com1 "$WORK/none" $bad 2>&1 >/dev/null)
  code=$?
  [[ $code == 2 && $(head -1 <<<"$err") == "kestrova-read: --door"* ]] || fail "$bad: exit $code, said \"$err\""
done

# A relay that goes away while reading: said once, with the system's
# reason, and the keys go on being read; with --reconnect it is taken back,
# locked first, and the next grant releases it again.
start_sim --interval 300 --repeat "$GRANTED"
start_read --door-open 0.2 --hold 0 --reconnect 1
await_lines "$WORK/events" 2 || fail "gone: no events"
kill "$RELAY_PID"
wait "$RELAY_PID" 2>/dev/null
RELAY_PID=
# Nothing stands for the relay until the next one: its old terminal's
# number may be given to another program's pseudo-terminal meanwhile.
rm -f "$WORK/relay"
before=$(wc -l <"$WORK/events")
await has_lines "$WORK/events" $((before + 6)) || fail "gone: reading did not go on"
[[ $(grep -c 'door: .*trying again' "$WORK/err") == 1 ]] || fail "gone: not said once: $(cat "$WORK/err")"
grep -q 'door: .*Input/output error' "$WORK/err" || fail "gone: without the system's reason: $(cat "$WORK/err")"
start_relay
await_text "$WORK/err" 'door: back' || fail "back: the relay was not taken back: $(cat "$WORK/err")"
await matches_past "$WORK/relay.log" ' on 1$' 0 || fail "back: no release after the relay came back"
[[ $(head -1 "$WORK/relay.log" | cut -d' ' -f2) == off ]] || fail "back: not locked first: $(cat "$WORK/relay.log")"
stop_read TERM || fail "gone: ended with $?"

# The site's key list (--keys-topic) decides as the book does: a reader
# started with its broker away opens for the keys of the copy it kept.
mkdir -p "$WORK/copy"
printf '%s Carol\n' "$(tr 'A-F' 'a-f' <<<"$DENIED")" >"$WORK/copy/keys-site_keys"
chmod 600 "$WORK/copy/keys-site_keys"
start_sim --interval 100 "$DENIED"
: >"$WORK/relay.log"
"$READ" --com1 "$WORK/tty" --door "relay:$WORK/relay" --door-open 0.2 --format json --keys-topic site/keys \
  --keys-copy "$WORK/copy" --mqtt "mqtt://127.0.0.1:$(free_port)" --node n --reader site >"$WORK/events" 2>"$WORK/err" &
READ_PID=$!
await matches_past "$WORK/relay.log" ' on 1$' 0 || fail "site list: its key did not open: $(cat "$WORK/err")"
grep -q '"access":"granted"' "$WORK/events" || fail "site list: no granted touch in $(head -3 "$WORK/events")"
# With no broker and no journal, the touch is left unsent: exit 1.
stop_read TERM
code=$?
[[ $code == 1 ]] || fail "site list: ended with $code, not 1"

# With a broker, the door's status stands retained on ROOT/door: "ready",
# "trouble" while the relay is away, "ready" once it is back.
PORT=$(free_port)
start_broker_with "listener $PORT"
door_status() {
  timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t kestrova/n/r/door --retained-only -C 1 -W 2 2>/dev/null
}
await_status() { for _ in $(seq 100); do [[ $(door_status) == "$1" ]] && return 0; sleep 0.1; done; return 1; }
start_sim --interval 300 --repeat "$GRANTED"
start_read --door-open 0.2 --hold 0 --reconnect 1 --mqtt "mqtt://127.0.0.1:$PORT" --node n --reader r
await_status ready || fail "status: not ready at the start: $(door_status)"
kill "$RELAY_PID"
wait "$RELAY_PID" 2>/dev/null
RELAY_PID=
# Nothing stands for the relay until the next one: its old terminal's
# number may be given to another program's pseudo-terminal meanwhile.
rm -f "$WORK/relay"
await_status trouble || fail "status: no trouble with the relay away: $(door_status)"
start_relay
await_status ready || fail "status: not ready with the relay back: $(door_status)"
stop_read TERM || fail "status: ended with $?"

finish
