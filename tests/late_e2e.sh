#!/usr/bin/env bash
# Late is not now, against a real Mosquitto broker: the reader's way to the
# broker is cut while keys are touched on a w1 bus, then comes back. Every
# event arrives; those the broker got more than --fresh after the touch
# are marked late, and Home Assistant's templates (rendered by Jinja2 as it
# renders them) fire no trigger and scan no tag for them; a fresh touch
# after that does. The same with a journal, across a restart of the reader
# whose events waited in it.
# Usage: late_e2e.sh KESTROVA_SIM KESTROVA_READ   (the simulator is not used)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
READ=$2
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/support" && pwd)
WORK=$(mktemp -d)
PIDS=()
source "$SUPPORT/broker.sh"
trap 'stop_all "${PIDS[@]}" $BROKER_PID' EXIT

PORT=$(free_port)
start_broker_with "listener $PORT"
RELAY=$(free_port)
CUT=$WORK/cut
python3 "$SUPPORT/relay.py" "$RELAY" "$PORT" "$CUT" >"$WORK/relay" 2>&1 &
PIDS+=($!)
await grep -q ready "$WORK/relay" || fail "the relay did not start"
KNOWN=01-0000016b8e22
UNKNOWN=0c-000000a1b2c3
printf '01-0000016B8E22 Front door\n' >"$WORK/keys"
mkdir -p "$WORK/w1"
TOPIC=kestrova/door1/w1/event

retained() {
  timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$1" --retained-only -C 1 -W 2 2>/dev/null
}
has_retained() {
  [[ -n $(retained "$1") ]]
}
status_is() {
  [[ $(retained kestrova/door1/w1/status) == "$1" ]]
}
# True once the clock is SECONDS past the time in FILE (date +%s.%N).
past() {
  python3 -c 'import sys, time; sys.exit(time.time() < float(open(sys.argv[1]).read()) + float(sys.argv[2]))' "$1" "$2"
}
# A touch of W1 and its removal, both read (COUNT: the lines of W1 before).
touch_key() {
  mkdir "$WORK/w1/$1"
  await matches_past "$WORK/out" "\"w1\":\"$1\"" "$2" || fail "no touch of $1 read"
  rmdir "$WORK/w1/$1"
  await matches_past "$WORK/out" "\"w1\":\"$1\"" $(($2 + 1)) || fail "no removal of $1 read"
}
start_reader() {
  "$READ" --w1 "$WORK/w1" --interval 50 --node door1 --keys "$WORK/keys" --format json --fresh 2 \
    --mqtt "mqtt://127.0.0.1:$RELAY" --ha-discovery "$@" >>"$WORK/out" 2>>"$WORK/err" &
  reader=$!
  PIDS+=($reader)
}
# The events the subscriber got, Home Assistant's config, rendered.
render() {
  retained homeassistant/device/kestrova_door1_w1/config >"$WORK/config.json"
  : >"$WORK/statuses"
  python3 "$SUPPORT/ha_render.py" "$WORK/config.json" "$1" "$WORK/statuses" 2>&1
}

run_case() {
  local what=$1
  shift
  echo "-- $what"
  rm -f "$CUT" "$WORK/out" "$WORK/err" "$WORK/sub" "$WORK/journal"*
  mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$TOPIC" -q 1 -F '%p' >"$WORK/sub" 2>/dev/null &
  local sub=$!
  PIDS+=($sub)
  await_subscription "$TOPIC" $(($(subscriptions "$TOPIC") - 1)) || fail "no subscriber"
  start_reader "$@"
  await status_is online || fail "the reader never came online: $(cat "$WORK/err")"
  touch_key $KNOWN 0
  await_lines "$WORK/sub" 2 || fail "the fresh touch and removal did not arrive"

  touch "$CUT"
  await status_is offline || fail "the broker never saw the reader go"
  touch_key $KNOWN 2
  touch_key $UNKNOWN 0
  date +%s.%N >"$WORK/touched"
  if [[ $what == *restart* ]]; then
    kill -TERM "$reader"
    wait "$reader"
    grep -q "events wait in the journal" "$WORK/err" || fail "nothing waits in the journal: $(cat "$WORK/err")"
    start_reader "$@"
  fi
  await past "$WORK/touched" 3 || fail "the clock stands"
  rm -f "$CUT"
  await_lines "$WORK/sub" 6 || fail "the late events did not all arrive: $(cat "$WORK/sub")"
  touch_key $KNOWN 4
  await_lines "$WORK/sub" 8 || fail "the fresh touch after them did not arrive: $(cat "$WORK/sub")"
  kill -TERM "$reader" "$sub"
  wait "$reader" "$sub"

  local late
  late=$(grep -c '"late":true}$' "$WORK/sub")
  ((late == 4)) || fail "$late events marked late, not 4:"$'\n'"$(cat "$WORK/sub")"
  sed -n '1,2p;7,8p' "$WORK/sub" | grep -q late && fail "a fresh event marked late:"$'\n'"$(cat "$WORK/sub")"
  # Nothing else differs from what the reader wrote.
  diff <(sed 's/,"late":true}$/}/' "$WORK/sub") "$WORK/out" >/dev/null ||
    fail "the broker's events differ from the reader's:"$'\n'"$(diff <(sed 's/,"late":true}$/}/' "$WORK/sub") "$WORK/out")"
  local expected="event_type=known w1=$KNOWN name=Front door tag=$KNOWN triggers=$KNOWN
event_type=removal w1=$KNOWN name=Front door tag= triggers=-
event_type=late w1=$KNOWN name=Front door tag= triggers=-
event_type=late w1=$KNOWN name=Front door tag= triggers=-
event_type=late w1=$UNKNOWN name=None tag= triggers=-
event_type=late w1=$UNKNOWN name=None tag= triggers=-
event_type=known w1=$KNOWN name=Front door tag=$KNOWN triggers=$KNOWN
event_type=removal w1=$KNOWN name=Front door tag= triggers=-"
  local rendered
  rendered=$(render "$WORK/sub")
  [[ $rendered == "$expected" ]] || fail "$what: Home Assistant's templates gave:"$'\n'"$rendered"
}

run_case "the broker away, no journal"
run_case "the broker away, a journal" --journal "$WORK/journal"
run_case "the broker away, a journal, the reader restarted meanwhile" --journal "$WORK/journal"

echo "-- --ha-tags: the book's keys scan a tag (by default), or every key, or none"
# A fresh touch of the known key and of the unknown one, as they went out.
{
  sed -n 1p "$WORK/sub"
  grep -m1 "\"event\":\"touch\".*\"w1\":\"$UNKNOWN\"" "$WORK/sub" | sed 's/,"late":true}$/}/'
} >"$WORK/fresh"
while IFS='|' read -r node tags known unknown; do
  # shellcheck disable=SC2086  # $tags is none or two words
  "$READ" --w1 "$WORK/w1" --node "$node" --keys "$WORK/keys" --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery \
    $tags >/dev/null 2>>"$WORK/err" &
  tagger=$!
  await has_retained "homeassistant/device/kestrova_${node}_w1/config" || fail "$node: no config"
  kill -TERM "$tagger"
  wait "$tagger"
  retained "homeassistant/device/kestrova_${node}_w1/config" >"$WORK/config.json"
  : >"$WORK/statuses"
  scanned=$(python3 "$SUPPORT/ha_render.py" "$WORK/config.json" "$WORK/fresh" "$WORK/statuses" 2>&1 |
    sed -n 's/.* tag=\([^ ]*\) .*/\1/p' | tr '\n' ' ')
  [[ $scanned == "$known $unknown " ]] || fail "${tags:-the default}: the tags scanned are '$scanned'"
done <<EOT
tagsbook||$KNOWN|
tagsall|--ha-tags all|$KNOWN|$UNKNOWN
tagsnone|--ha-tags none||
EOT
finish
