#!/usr/bin/env bash
# One key list for a site: a central Mosquitto, 3 building brokers bridged
# to it (the list's topic "in" at QoS 1), 10 kestrova-read on a w1 folder
# in each building with --keys-topic, --keys-secret and a journal. A signed
# list of KEYS keys (10,000 unless given) is published once, retained, at
# the centre; then a new one (a key taken out, one added). Measures:
#   - publish to in force at every one of the 30 readers (each reader's
#     line, polled every 10 ms), for the first list and for the new one;
#   - each reader's resident memory with the list in force: median, largest,
#     and one reader's with no list at all beside them.
# Not a test: the figures depend on the machine. Usage:
#   bash bench/measure_site_list.sh BUILD_DIR [KEYS]
set -u
BUILD=$1
KEYS=${2:-10000}
READ=$BUILD/tools/kestrova-read
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/support" && pwd)
source "$SUPPORT/e2e.sh"
WORK=$(mktemp -d)
SITE=$WORK
PIDS=()
source "$SUPPORT/broker.sh"
trap 'stop_all "${PIDS[@]}"' EXIT

TOPIC=site/keys
printf 's3cret\n' >"$SITE/secret"
make_list() {  # FILE FIRST
  python3 - "$1" "$2" "$KEYS" <<'PY'
import hashlib, hmac, sys
out, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
text = "".join("01-%012x Person %d\n" % (first + i, first + i) for i in range(count)).encode()
open(out, "wb").write(text + b"# hmac-sha256: " + hmac.new(b"s3cret", text, hashlib.sha256).hexdigest().encode() + b"\n")
PY
}
CENTRAL=$(free_port)
WORK=$SITE/central start_broker_with "listener $CENTRAL"
PIDS+=($BROKER_PID)
declare -A PORT
for b in 1 2 3; do
  PORT[$b]=$(free_port)
  WORK=$SITE/b$b start_broker_with "listener ${PORT[$b]}" "connection central-$b" "address 127.0.0.1:$CENTRAL" \
    "remote_clientid list-bridge-$b" "cleansession false" "restart_timeout 1 2" "topic $TOPIC in 1"
  PIDS+=($BROKER_PID)
done
READERS=()
for b in 1 2 3; do
  for n in $(seq 10); do
    dir=$SITE/r$b-$n
    mkdir -p "$dir/w1"
    "$READ" --w1 "$dir/w1" --node "b$b" --reader "r$n" --journal "$dir/journal" --mqtt "mqtt://127.0.0.1:${PORT[$b]}" \
      --keys-topic "$TOPIC" --keys-secret "$SITE/secret" >/dev/null 2>"$dir/err" &
    READERS+=($!)
    PIDS+=($!)
  done
done
mkdir -p "$SITE/bare/w1"
"$READ" --w1 "$SITE/bare/w1" --node bare --mqtt "mqtt://127.0.0.1:$CENTRAL" >/dev/null 2>/dev/null &
BARE=$!
PIDS+=($BARE)
for dir in "$SITE"/r*; do await grep -q "key list" "$dir/err" || echo "no start: $dir"; done  # no copy yet
sleep 1

# Seconds from the publish until all 30 say TEXT.
reach() {  # FILE TEXT
  local start end
  start=$(date +%s.%N)
  mosquitto_pub -h 127.0.0.1 -p "$CENTRAL" -t "$TOPIC" -r -q 1 -f "$1"
  while (($(grep -l -- "$2" "$SITE"/r*/err | wc -l) < 30)); do sleep 0.01; done
  end=$(date +%s.%N)
  python3 -c "print('%.2f' % ($end - $start))"
}
make_list "$SITE/list1" 1
make_list "$SITE/list2" 2
echo "first list of $KEYS keys ($(wc -c <"$SITE/list1") bytes) at all 30 readers: $(reach "$SITE/list1" "in force: $KEYS key") s"
echo "a new list (1 taken out, 1 added) at all 30 readers: $(reach "$SITE/list2" "1 added, 1 taken away") s"
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
python3 - "$(for pid in "${READERS[@]}"; do rss "$pid"; done)" "$(rss $BARE)" <<'PY'
import statistics, sys
kb = [int(x) for x in sys.argv[1].split()]
print("resident memory with the list in force: median %.1f MiB, largest %.1f MiB; a reader with no list %.1f MiB"
      % (statistics.median(kb) / 1024, max(kb) / 1024, int(sys.argv[2]) / 1024))
PY
