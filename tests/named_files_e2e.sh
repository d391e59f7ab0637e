#!/usr/bin/env bash
# Every file a user names, as a FIFO nobody writes, /dev/zero, a directory
# and a socket: refused at start with exit 2 and a line naming it, never
# waited on or read without end; the key book turning into one of them while
# reading keeps its names and says so once. And a stop that comes before
# anything was read ends the programs with 0.
# Usage: named_files_e2e.sh KESTROVA_SIM KESTROVA_READ KESTROVA
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SIM=$1
READ=$2
WINDOW=$3
WORK=$(mktemp -d)
SIM_PID=
READER_PID=

cleanup() {
  [[ -n $READER_PID ]] && kill "$READER_PID" 2>/dev/null && wait "$READER_PID" 2>/dev/null
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  stop_all
}
trap cleanup EXIT

# Makes PATH the given kind of thing that is no regular file.
make_kind() {
  local kind=$1 path=$2
  rm -rf "$path"
  case $kind in
    FIFO) mkfifo "$path" ;;
    device) ln -s /dev/zero "$path" ;;
    directory) mkdir "$path" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$path" ;;
  esac
}
KINDS=(FIFO device directory socket)

echo "-- at start: exit 2 and one line naming the file, within seconds"
for kind in "${KINDS[@]}"; do
  named="$WORK/named"
  make_kind "$kind" "$named"
  [[ $kind == device ]] && what="a device" || what="a $kind"
  cases=(
    "key book|--keys $named|cannot read the key book $named: it is $what, not a regular file"
    "password|--mqtt mqtt://127.0.0.1:1 --mqtt-password-file $named|cannot read the MQTT password file $named: it is $what, not a regular file"
    "CA file|--mqtt mqtts://127.0.0.1:1 --mqtt-cafile $named|cannot read the certificate authority file $named: it is $what, not a regular file"
    "hook|--exec $named|cannot run the hook $named: it is $what, not a regular file"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r label args said <<<"$case"
    # shellcheck disable=SC2086 # the arguments are words
    err=$(timeout 10 "$READ" --com1 /nonexistent/kestrova-tty $args 2>&1 >/dev/null)
    rc=$?
    [[ $rc -eq 2 && $(head -n1 <<<"$err") == "kestrova-read: $said" ]] ||
      fail "$label as $kind: exit $rc, said: $err"
  done
  mkdir -p "$WORK/config/kestrova"
  make_kind "$kind" "$WORK/config/kestrova/kestrova.conf"
  err=$(XDG_CONFIG_HOME=$WORK/config timeout 10 "$WINDOW" -platform offscreen 2>&1 >/dev/null)
  rc=$?
  [[ $rc -eq 2 && $err == "kestrova: cannot read the settings file $WORK/config/kestrova/kestrova.conf: it is $what, not a regular file" ]] ||
    fail "the window's settings as $kind: exit $rc, said: $err"
done
printf '#!/bin/sh\n' >"$WORK/not-executable"
err=$(timeout 10 "$READ" --exec "$WORK/not-executable" 2>&1 >/dev/null)
[[ $? -eq 2 && $err == "kestrova-read: cannot run the hook $WORK/not-executable: Permission denied"* ]] ||
  fail "a hook that cannot run: $err"
err=$(timeout 10 "$READ" --exec kestrova-no-such-hook 2>&1 >/dev/null)
[[ $? -eq 2 && $err == "kestrova-read: cannot run the hook kestrova-no-such-hook: not found on PATH"* ]] ||
  fail "a hook not on PATH: $err"
head -c 2000000 /dev/zero | tr '\0' '#' >"$WORK/huge-book"
err=$(timeout 10 "$READ" --keys "$WORK/huge-book" 2>&1 >/dev/null)
[[ $? -eq 2 && $err == *"cannot read the key book $WORK/huge-book: it is larger than 1048576 bytes" ]] ||
  fail "a key book past its cap: $err"

echo "-- while reading: the key book turns into each kind; the names stay, said once each"
printf '01-0000016b8e22 Front door\n' >"$WORK/book"
: >"$WORK/sim.out"
"$SIM" --link "$WORK/tty" --interval 100 --repeat 01-0000016B8E22 >"$WORK/sim.out" 2>/dev/null &
SIM_PID=$!
for _ in $(seq 100); do [[ -s $WORK/sim.out ]] && break; sleep 0.05; done
"$READ" --com1 "$WORK/tty" --format json --keys "$WORK/book" >"$WORK/events" 2>"$WORK/read.err" &
READER_PID=$!
await_lines "$WORK/events" 1 || fail "no event before the book changed"
for kind in "${KINDS[@]}"; do
  make_kind "$kind" "$WORK/book"
  seen=$(wc -l <"$WORK/events")
  await_lines "$WORK/events" $((seen + 3)) || fail "events stopped after the book became a $kind"
done
kill -TERM "$READER_PID"
wait "$READER_PID"
rc=$?
READER_PID=
[[ $rc -eq 0 ]] || fail "the reader ended with $rc"
grep -vq '"name":"Front door"' "$WORK/events" && fail "an event lost its name: $(grep -v Front "$WORK/events" | head -n1)"
[[ $(grep -c "cannot read the key book $WORK/book: it is .*, not a regular file; the names read before stay" "$WORK/read.err") -eq 4 ]] ||
  fail "the changes were not said once each: $(cat "$WORK/read.err")"

echo "-- a stop that came before anything was read: exit 0, nothing opened"
for program in "$READ --com1 /nonexistent/kestrova-tty" "$WINDOW -platform offscreen --com1 /nonexistent/kestrova-tty"; do
  # The signal waits, blocked, across exec, as one sent in the first
  # instant of the program's life would.
  # shellcheck disable=SC2086 # the program and its arguments are words
  err=$(timeout 10 python3 -c '
import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])
os.kill(os.getpid(), signal.SIGTERM)
os.execv(sys.argv[1], sys.argv[1:])' $program 2>&1 >/dev/null)
  rc=$?
  # The window toolkit may speak for itself; we say nothing.
  [[ $rc -eq 0 && $err != *kestrova* ]] || fail "a stop at start: ${program%% *} exited $rc, said: $err"
done

finish
