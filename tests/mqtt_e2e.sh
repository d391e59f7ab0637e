#!/usr/bin/env bash
# kestrova-read --mqtt against a real Mosquitto broker that this test starts
# on a free loopback port with a configuration of its own.
# Usage: mqtt_e2e.sh KESTROVA_SIM KESTROVA_READ
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WORK=$(mktemp -d)
PIDS=()
SIM_PID=

trap 'stop_all "${PIDS[@]}" $SIM_PID $BROKER_PID' EXIT

# A port nothing listens on.

PORT=$(free_port)
# The reader's topics: the host's name is the node, the device's the reader.
NODE=$(hostname | cut -d. -f1)
ROOT=kestrova/$NODE/tty
source "$(dirname "${BASH_SOURCE[0]}")/support/broker.sh"
# Starts (or restarts) the broker on $PORT; extra configuration lines as arguments.
start_broker() {
  start_broker_with "listener $PORT" "$@"
}

source "$(dirname "${BASH_SOURCE[0]}")/support/sim.sh"

# The retained status as a new subscriber sees it.
status() {
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$ROOT/status" -C 1 -W 3 2>/dev/null
}
wait_status() {
  local want=$1 got
  for _ in $(seq 40); do got=$(status); [[ $got == "$want" ]] && return 0; sleep 0.25; done
  fail "status is '$got', not '$want'"
}

KEYS=(01-0000016B8E22 0C-000000A1B2C3 08-00000042F00D 10-0008019E3B5A)
start_broker

echo "-- events arrive in order, each as its JSON record"
subs=$(subscriptions "$ROOT/event")
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$ROOT/event" -q 1 >"$WORK/sub1" 2>/dev/null &
PIDS+=($!)
await_subscription "$ROOT/event" "$subs" || fail "the subscriber did not subscribe"
start_sim --number 3 --interval 150 "${KEYS[@]}"
timeout 30 "$READ" --com1 "$WORK/tty" --count 4 --format json --mqtt "mqtt://127.0.0.1:$PORT" >"$WORK/out1" 2>"$WORK/err1"
rc=$?
[[ $rc -eq 0 ]] || fail "exit $rc: $(cat "$WORK/err1")"
for _ in $(seq 40); do [[ $(wc -l <"$WORK/sub1") -ge 4 ]] && break; sleep 0.1; done
cmp -s "$WORK/out1" "$WORK/sub1" || fail "broker got:"$'\n'"$(cat "$WORK/sub1")"$'\n'"stdout:"$'\n'"$(cat "$WORK/out1")"
[[ $(status) == offline ]] || fail "after a clean exit the status is '$(status)'"

echo "-- the retained status through start, device lost, device back, exit and kill"
start_sim --interval 300 --repeat "${KEYS[0]}"
"$READ" --com1 "$WORK/tty" --reconnect 1 --mqtt "mqtt://127.0.0.1:$PORT" >"$WORK/out2" 2>"$WORK/err2" &
reader=$!
PIDS+=($reader)
wait_status online
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=
wait_status lost
lines=$(wc -l <"$WORK/out2")
start_sim --interval 300 --repeat "${KEYS[1]}"  # a new device at the same path
wait_status online
await_text "$WORK/out2" "  1   DS1996" || fail "no key read after the device came back: $(cat "$WORK/err2")"
grep -q "kestrova-read: back: COM1" "$WORK/err2" || fail "the return was not said: $(cat "$WORK/err2")"
[[ $(grep -c "trying again every 1 s" "$WORK/err2") -eq 1 ]] || fail "the loss was not said once: $(cat "$WORK/err2")"
kill -TERM "$reader"; wait "$reader"
rc=$?
[[ $rc -eq 0 ]] || fail "SIGTERM exit $rc"
wait_status offline
"$READ" --com1 "$WORK/tty" --mqtt "mqtt://127.0.0.1:$PORT" >/dev/null 2>&1 &
reader=$!
wait_status online
kill -KILL "$reader"; wait "$reader" 2>/dev/null
wait_status offline  # the last will

echo "-- the broker restarts while keys arrive: nothing lost, nothing reordered"
subs=$(subscriptions "$ROOT/event")
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$ROOT/event" -q 1 -c -i kestrova-test-sub >/dev/null 2>&1 &
sub=$!
await_subscription "$ROOT/event" "$subs" || fail "the lasting subscriber did not subscribe"
kill "$sub"; wait "$sub" 2>/dev/null  # the session now waits for the subscriber
start_sim --number 3 --interval 200 --repeat "${KEYS[@]}"
timeout 60 "$READ" --com1 "$WORK/tty" --count 20 --format json --mqtt "mqtt://127.0.0.1:$PORT" >"$WORK/out3" 2>"$WORK/err3" &
reader=$!
await_lines "$WORK/out3" 3 || fail "no events before the broker stopped: $(cat "$WORK/err3")"
stop_broker
sleep 2  # keys go on arriving while the broker is away
start_broker
wait "$reader"
rc=$?
[[ $rc -eq 0 ]] || fail "exit $rc across the restart: $(cat "$WORK/err3")"
grep -q "connection lost\|Connection refused" "$WORK/err3" || fail "the outage was not said: $(cat "$WORK/err3")"
timeout 10 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$ROOT/event" -q 1 -c -i kestrova-test-sub -W 3 >"$WORK/sub3" 2>/dev/null
uniq "$WORK/sub3" >"$WORK/sub3u"  # at least once: a repeat may follow its original
cmp -s "$WORK/out3" "$WORK/sub3u" || fail "across the restart the broker got $(wc -l <"$WORK/sub3u") of $(wc -l <"$WORK/out3") events, or another order"

echo "-- a wrong password and an unreachable broker: said, reading goes on, and the loss is said"
stop_broker
touch "$WORK/passwd"
mosquitto_passwd -b "$WORK/passwd" reader right 2>/dev/null
chmod 0600 "$WORK/passwd"
start_broker "allow_anonymous false" "password_file $WORK/passwd"
start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
out=$(KESTROVA_MQTT_PASSWORD=wrong timeout 30 "$READ" --com1 "$WORK/tty" --count 2 --mqtt "mqtt://reader@127.0.0.1:$PORT" 2>"$WORK/err4")
rc=$?
# Every event on standard output; the two the broker never got are said,
# and the exit is 1.
[[ $rc -eq 1 && $(wc -l <<<"$out") -eq 2 ]] || fail "wrong password: exit $rc, $out"
grep -q "^kestrova-read: 2 events were not sent to the broker$" "$WORK/err4" || fail "wrong password: the loss was not said: $(cat "$WORK/err4")"
grep -qi "not authori[sz]ed; events wait" "$WORK/err4" || fail "wrong password said: $(cat "$WORK/err4")"
echo right >"$WORK/pwfile"
start_sim --number 3 --interval 150 "${KEYS[0]}"
subs=$(subscriptions 'kestrova/#')
mosquitto_sub -h 127.0.0.1 -p "$PORT" -u reader -P right -t 'kestrova/#' -v >"$WORK/sub5" 2>/dev/null &
PIDS+=($!)
await_subscription 'kestrova/#' "$subs" || fail "the subscriber with the password did not subscribe"
timeout 30 "$READ" --com1 "$WORK/tty" --count 1 --mqtt "mqtt://reader@127.0.0.1:$PORT" --mqtt-password-file "$WORK/pwfile" >/dev/null 2>"$WORK/err5"
await_text "$WORK/sub5" "^$ROOT/event \{" || fail "the password file did not let it in: $(cat "$WORK/err5")"
ps -o args= -C kestrova-read | grep -q right && fail "the password shows in a process list"

# A closed port, plain and with TLS: the refusal said once, with its reason.
for scheme in mqtt mqtts; do
  start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
  start=$(date +%s)
  out=$(timeout 30 "$READ" --com1 "$WORK/tty" --count 2 --mqtt "$scheme://127.0.0.1:$(free_port)" 2>"$WORK/err6")
  rc=$?
  # Every event on standard output; the two the broker never got are said,
  # and the exit is 1.
  [[ $rc -eq 1 && $(wc -l <<<"$out") -eq 2 ]] || fail "$scheme: unreachable broker: exit $rc, $out"
  grep -q "^kestrova-read: 2 events were not sent to the broker$" "$WORK/err6" ||
    fail "$scheme: unreachable broker: the loss was not said: $(cat "$WORK/err6")"
  [[ $(grep -c "$scheme://127.0.0.1:[0-9]*: Connection refused; events wait" "$WORK/err6") -eq 1 ]] ||
    fail "$scheme: unreachable broker said: $(cat "$WORK/err6")"
  (($(date +%s) - start < 10)) || fail "$scheme: an unreachable broker held the exit up"
done

echo "-- mqtts: a broker whose certificate a CA of the test's own signed"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Kestrova test CA" \
  -keyout "$WORK/ca.key" -out "$WORK/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$WORK/broker.key" -out "$WORK/broker.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$WORK/broker.ext"
openssl x509 -req -in "$WORK/broker.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial -days 2 \
  -extfile "$WORK/broker.ext" -out "$WORK/broker.pem" 2>/dev/null
TLS_PORT=$(free_port)
{
  echo "listener $TLS_PORT 127.0.0.1"
  echo "cafile $WORK/ca.pem"
  echo "certfile $WORK/broker.pem"
  echo "keyfile $WORK/broker.key"
  echo "allow_anonymous true"
  echo "log_dest file $WORK/tls.log"
  printf 'log_type %s\n' error warning notice information subscribe
  [[ $(id -u) -eq 0 ]] && echo "user root"
} >"$WORK/tls.conf"
"$MOSQUITTO" -c "$WORK/tls.conf" &
PIDS+=($!)
for _ in $(seq 100); do port_open "$TLS_PORT" && break; sleep 0.05; done
port_open "$TLS_PORT" || fail "the TLS broker did not start: $(cat "$WORK/tls.log")"
mosquitto_sub -h 127.0.0.1 -p "$TLS_PORT" --cafile "$WORK/ca.pem" -t "$ROOT/event" -q 1 >"$WORK/sub8" 2>/dev/null &
PIDS+=($!)
await_subscription "$ROOT/event" 0 "$WORK/tls.log" || fail "the subscriber over TLS did not subscribe"
start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
timeout 30 "$READ" --com1 "$WORK/tty" --count 2 --mqtt "mqtts://127.0.0.1:$TLS_PORT" --mqtt-cafile "$WORK/ca.pem" \
  >/dev/null 2>"$WORK/err8"
for _ in $(seq 40); do [[ $(wc -l <"$WORK/sub8") -ge 2 ]] && break; sleep 0.1; done
[[ $(wc -l <"$WORK/sub8") -eq 2 ]] && grep -q '"serial":"000000A1B2C3"' "$WORK/sub8" ||
  fail "events over TLS: $(cat "$WORK/sub8") $(cat "$WORK/err8")"
# The system's authorities know nothing of the test's CA: the broker is
# refused, and reading goes on.
start_sim --number 3 --interval 150 "${KEYS[@]:0:2}"
out=$(timeout 30 "$READ" --com1 "$WORK/tty" --count 2 --mqtt "mqtts://127.0.0.1:$TLS_PORT" 2>"$WORK/err9")
rc=$?
# Every event on standard output; the two the broker never got are said,
# and the exit is 1.
[[ $rc -eq 1 && $(wc -l <<<"$out") -eq 2 ]] || fail "an untrusted broker: exit $rc, $out"
grep -q "^kestrova-read: 2 events were not sent to the broker$" "$WORK/err9" || fail "an untrusted broker: the loss was not said: $(cat "$WORK/err9")"
grep -q "mqtts://127.0.0.1:$TLS_PORT: .*certificate verify failed" "$WORK/err9" || fail "an untrusted broker said: $(cat "$WORK/err9")"
[[ $(wc -l <"$WORK/sub8") -eq 2 ]] || fail "an untrusted broker got events"
"$READ" --mqtt "mqtt://127.0.0.1" --mqtt-cafile "$WORK/ca.pem" >/dev/null 2>"$WORK/err10"
[[ $? -eq 2 ]] && grep -q "mqtts://" "$WORK/err10" || fail "--mqtt-cafile without TLS was taken"

echo "-- owserver away is lost on the status topic, online when it answers; a broker on ::1"
stop_broker
start_broker "allow_anonymous true" "listener $PORT ::1"
OW_PORT=$(free_port)
OWSERVER=$(command -v owserver || echo /usr/bin/owserver)
start_owserver() {
  "$OWSERVER" --tester=01 -p "127.0.0.1:$OW_PORT" --foreground --error_level=0 >/dev/null 2>&1 &
  OW_PID=$!
  PIDS+=($OW_PID)
  for _ in $(seq 100); do port_open "$OW_PORT" && return; sleep 0.05; done
  fail "owserver did not start"
}
ow_status() {
  mosquitto_sub -h ::1 -p "$PORT" -t "kestrova/$NODE/owserver/status" -C 1 -W 3 2>/dev/null
}
wait_ow_status() {
  local got
  for _ in $(seq 40); do got=$(ow_status); [[ $got == "$1" ]] && return 0; sleep 0.25; done
  fail "owserver status is '$got', not '$1'"
}
start_owserver
"$READ" --owserver "127.0.0.1:$OW_PORT" --mqtt "mqtt://[::1]:$PORT" >/dev/null 2>"$WORK/err11" &
reader=$!
wait_ow_status online
kill "$OW_PID"; wait "$OW_PID" 2>/dev/null
wait_ow_status lost
start_owserver
wait_ow_status online
kill -TERM "$reader"; wait "$reader"
[[ $? -eq 0 ]] || fail "owserver reader exit: $(cat "$WORK/err11")"
wait_ow_status offline
grep -q "Lookup error" "$WORK/err11" && fail "the broker on ::1: $(cat "$WORK/err11")"
kill "$OW_PID"; wait "$OW_PID" 2>/dev/null

"$READ" --mqtt "mqtt://user:secret@127.0.0.1" >/dev/null 2>"$WORK/err7"
[[ $? -eq 2 ]] && grep -q "no password in the URL" "$WORK/err7" || fail "a password in the URL was taken"

finish
