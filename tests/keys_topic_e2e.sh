#!/usr/bin/env bash
# One key list for a site, against real Mosquitto brokers: a signed list
# published once, retained, on the site's central broker reaches the
# readers of two buildings behind bridges and names their touches; a new
# list reaches every one of them, with its change recorded in each
# journal; a forged, an unsigned, an oversized and an unreadable list are
# refused and the one in force kept, on disk too; a reader restarted with
# its broker away knows the list's keys from its copy.
# Usage: keys_topic_e2e.sh KESTROVA_SIM KESTROVA_READ   (the simulator is not used)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
SITE=$WORK
PIDS=()
READERS=()
source "$SUPPORT/broker.sh"
trap 'stop_all "${READERS[@]}" "${PIDS[@]}"' EXIT

TOPIC=site/keys
printf 's3cret\n' >"$SITE/secret"
# sign FILE SECRET: FILE's text and its signature line.
sign() {
  python3 - "$1" "$2" <<'PY'
import hashlib, hmac, sys
text = open(sys.argv[1], "rb").read()
if text and not text.endswith(b"\n"):
    text += b"\n"
sys.stdout.buffer.write(text + b"# hmac-sha256: " + hmac.new(sys.argv[2].encode(), text, hashlib.sha256).hexdigest().encode() + b"\n")
PY
}
publish() {  # FILE
  mosquitto_pub -h 127.0.0.1 -p "$CENTRAL" -t "$TOPIC" -r -q 1 -f "$1" || fail "cannot publish $1"
}

echo "-- the options that go together, and values refused"
: >"$SITE/empty"
while IFS='|' read -r args said; do
  # shellcheck disable=SC2086
  "$READ" --w1 "$SITE" $args >/dev/null 2>"$SITE/usage"
  rc=$?
  [[ $rc -eq 2 && $(head -n1 "$SITE/usage") == "kestrova-read: $said" ]] || fail "$args: exit $rc, $(head -n1 "$SITE/usage")"
done <<EOT
--keys-topic a/b|--keys-topic goes with --mqtt
--mqtt mqtt://127.0.0.1:1 --keys-topic a/#|--keys-topic takes a topic (a topic holds no +, # or NUL): a/#
--mqtt mqtt://127.0.0.1:1 --keys-topic a/b --keys $SITE/secret|--keys-topic goes without --keys: the list on the topic is the book
--mqtt mqtt://127.0.0.1:1 --keys-secret $SITE/secret|--keys-secret goes with --keys-topic
--mqtt mqtt://127.0.0.1:1 --keys-topic a/b --keys-secret $SITE/empty|the key list's secret $SITE/empty is empty
--mqtt mqtt://127.0.0.1:1 --keys-topic a/b --keys-secret /dev/null|cannot read the key list's secret /dev/null: it is a device, not a regular file
--mqtt mqtt://127.0.0.1:1 --keys-topic a/b --keys-copy $SITE/secret|--keys-copy takes a folder: $SITE/secret
--mqtt mqtt://127.0.0.1:1 --ha-discovery --ha-tags some|--ha-tags takes book, all or none: some
--mqtt mqtt://127.0.0.1:1 --fresh 0|--fresh takes a number from 1 to 86400: 0
EOT

CENTRAL=$(free_port)
WORK=$SITE/central start_broker_with "listener $CENTRAL"
PIDS+=($BROKER_PID)
declare -A BROKER_PORT
for b in 1 2; do
  BROKER_PORT[$b]=$(free_port)
  WORK=$SITE/b$b start_broker_with "listener ${BROKER_PORT[$b]}" "connection central-$b" \
    "address 127.0.0.1:$CENTRAL" "remote_clientid keys-bridge-$b" "cleansession false" "restart_timeout 1 2" \
    "topic $TOPIC in 1"
  PIDS+=($BROKER_PID)
done

printf '# the site\n01-0000016B8E22 Front door\n0C-000000A1B2C3 Guest\n' >"$SITE/list1"
sign "$SITE/list1" s3cret >"$SITE/list1.signed"
publish "$SITE/list1.signed"

start_reader() {  # BUILDING N [PORT]
  local dir=$SITE/r$1-$2
  mkdir -p "$dir/w1"
  "$READ" --w1 "$dir/w1" --interval 50 --node "b$1" --reader "r$2" --format json --journal "$dir/journal" \
    --mqtt "mqtt://127.0.0.1:${3:-${BROKER_PORT[$1]}}" --keys-topic "$TOPIC" --keys-secret "$SITE/secret" \
    >>"$dir/out" 2>>"$dir/err" &
  READERS+=($!)
  PID[$1-$2]=$!
}
declare -A PID
ALL=(1-1 1-2 1-3 2-1 2-2 2-3)
echo "-- a signed list reaches every reader behind the bridges"
for r in "${ALL[@]}"; do start_reader "${r%-*}" "${r#*-}"; done
for r in "${ALL[@]}"; do
  await_text "$SITE/r$r/err" "key list on $TOPIC is in force: 2 key" || fail "r$r: $(cat "$SITE/r$r/err")"
done
# A touch is named from the list.
touch_key() {  # READER W1 COUNT_BEFORE
  mkdir "$SITE/r$1/w1/$2"
  await matches_past "$SITE/r$1/out" "\"w1\":\"$2\"" "$3" || fail "r$1: no touch of $2"
  rmdir "$SITE/r$1/w1/$2"
  await matches_past "$SITE/r$1/out" "\"w1\":\"$2\"" $(($3 + 1)) || fail "r$1: no removal of $2"
}
touch_key 2-3 0c-000000a1b2c3 0
grep -q '"w1":"0c-000000a1b2c3","name":"Guest"' "$SITE/r2-3/out" || fail "the touch was not named: $(cat "$SITE/r2-3/out")"

echo "-- forged, unsigned, oversized and unreadable lists are refused, the one in force kept"
printf '01-0000016B8E22 Front door\n01-000000000666 Thief\n' >"$SITE/bad"
sign "$SITE/bad" guessed >"$SITE/bad.forged"
python3 -c 'import sys; sys.stdout.write("# pad\n" * 200000)' >"$SITE/big"
sign "$SITE/big" s3cret >"$SITE/big.signed"
printf 'not a key\n' >"$SITE/junk"
sign "$SITE/junk" s3cret >"$SITE/junk.signed"
for list in bad.forged bad big.signed junk.signed; do
  before=$(grep -c refused "$SITE/r1-1/err")
  publish "$SITE/$list"
  await matches_past "$SITE/r1-1/err" refused "$before" || fail "$list was not refused: $(cat "$SITE/r1-1/err")"
done
grep -q "is not signed by the secret" "$SITE/r1-1/err" || fail "no line for the forged list"
grep -q "is not signed (no last line" "$SITE/r1-1/err" || fail "no line for the unsigned list"
grep -q "bytes, past 1048576" "$SITE/r1-1/err" || fail "no line for the oversized list"
grep -q "not a key name" "$SITE/r1-1/err" || fail "no line for the unreadable list"
cmp -s "$SITE/r1-1/journal.keys" "$SITE/list1.signed" || fail "the copy changed: $(head -3 "$SITE/r1-1/journal.keys")"
touch_key 1-1 0c-000000a1b2c3 0
grep -q '"name":"Guest"' "$SITE/r1-1/out" || fail "the list in force was not kept"

echo "-- a new list reaches every reader, its change journaled"
printf '01-0000016B8E22 Front door\n01-000000000001 Cleaner\n01-000000000002 Cook\n' >"$SITE/list2"
sign "$SITE/list2" s3cret >"$SITE/list2.signed"
publish "$SITE/list2.signed"
for r in "${ALL[@]}"; do
  await_text "$SITE/r$r/err" "in force: 3 key\\(s\\), 2 added, 1 taken away" || fail "r$r: $(cat "$SITE/r$r/err")"
done
rows=$(sqlite3 "$SITE/r1-2/journal" "SELECT coalesce(from_copy, '-') || ' ' || to_copy || ' ' || keys || ' ' || added || ' ' || removed FROM key_lists ORDER BY rowid")
first=$(python3 -c 'import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest()[:16])' "$SITE/list1.signed")
second=$(python3 -c 'import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest()[:16])' "$SITE/list2.signed")
[[ $rows == "- $first 2 2 0"$'\n'"$first $second 3 2 1" ]] || fail "the journal's key lists: $rows"

echo "-- a flood of 10,000 unsigned lists, then a signed one: in force within seconds, the flood said in two lines"
before=$(grep -c "refused; the list in force stays" "$SITE/r2-1/err")
python3 -c 'import sys; sys.stdout.write("".join("01-%012x Flood %d\n" % (i, i) for i in range(10000)))' |
  mosquitto_pub -h 127.0.0.1 -p "$CENTRAL" -t "$TOPIC" -l -q 1 || fail "the flood did not go"
printf '01-0000016B8E22 Front door\n01-000000000001 Cleaner\n01-000000000002 Cook\n01-000000000003 Porter\n' >"$SITE/list3"
sign "$SITE/list3" s3cret >"$SITE/list3.signed"
publish "$SITE/list3.signed"
for r in "${ALL[@]}"; do
  await_text "$SITE/r$r/err" "in force: 4 key\\(s\\), 1 added, 0 taken away" || fail "r$r: $(tail -3 "$SITE/r$r/err")"
done
(($(grep -c "refused; the list in force stays" "$SITE/r2-1/err") - before == 1)) || fail "the flood was said in more than a line: $(tail -5 "$SITE/r2-1/err")"
echo "resident memory of a reader after the flood: $(awk '/^VmRSS/ {print $2, $3}' "/proc/${PID[2-1]}/status")"

echo "-- restarted with the broker away, a reader knows the list's keys from its copy"
kill -TERM "${PID[1-1]}"
wait "${PID[1-1]}"
start_reader 1 1 "$(free_port)"
await_text "$SITE/r1-1/err" "4 key\\(s\\) from the copy" || fail "the copy was not read: $(cat "$SITE/r1-1/err")"
touch_key 1-1 01-000000000002 0
grep -q '"w1":"01-000000000002","name":"Cook"' "$SITE/r1-1/out" || fail "not named from the copy: $(tail -2 "$SITE/r1-1/out")"

echo "-- every reader stops within seconds"
for pid in "${READERS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
start=$SECONDS
for pid in "${READERS[@]}"; do wait "$pid"; done
READERS=()
((SECONDS - start <= 6)) || fail "the readers took $((SECONDS - start)) s to stop"
finish
