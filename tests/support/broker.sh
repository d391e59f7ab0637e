# A Mosquitto broker of the test's own (sourced): on loopback, with its
# configuration, persistence and log under $WORK/broker. Needs WORK.
MOSQUITTO=$(command -v mosquitto || echo /usr/sbin/mosquitto)
BROKER_PID=

# Starts (or restarts) the broker. Each argument is a configuration line;
# "listener PORT" lines say where it listens (on 127.0.0.1 unless given).
# Without any "allow_anonymous" line, anyone may connect.
start_broker_with() {
  mkdir -p "$WORK/broker"
  {
    local line
    for line in "$@"; do
      # "listener PORT" alone is on 127.0.0.1; one with an address keeps it.
      if [[ $line =~ ^listener\ [0-9]+$ ]]; then echo "$line 127.0.0.1"; else echo "$line"; fi
    done
    echo "persistence true"
    echo "persistence_location $WORK/broker/"
    echo "log_dest file $WORK/broker/log"
    # Mosquitto's own log types, and each subscription it takes.
    printf 'log_type %s\n' error warning notice information subscribe
    [[ $(id -u) -eq 0 ]] && echo "user root"
    [[ " $* " == *" allow_anonymous "* ]] || echo "allow_anonymous true"
  } >"$WORK/broker/conf"
  "$MOSQUITTO" -c "$WORK/broker/conf" &
  BROKER_PID=$!
  local port
  port=$(awk '/^listener/ {print $2; exit}' "$WORK/broker/conf")
  for _ in $(seq 100); do port_open "$port" && return; sleep 0.05; done
  fail "the broker did not start: $(cat "$WORK/broker/log")"
}

# How many subscriptions to TOPIC the broker's LOG (its own unless given)
# names: "TIME: CLIENT QOS TOPIC" lines.
subscriptions() {
  awk -v topic="$1" 'NF == 4 && $3 ~ /^[0-2]$/ && $4 == topic' "${2:-$WORK/broker/log}" 2>/dev/null | wc -l
}

# Waits until the broker has taken more than N subscriptions to TOPIC (N
# counted before a subscriber started): from then on what is published
# there reaches it. False after 30 s.
await_subscription() {
  await subscribed_past "$@"
}
subscribed_past() {
  (($(subscriptions "$1" "${3:-}") > $2))
}

stop_broker() {
  kill "$BROKER_PID"
  wait "$BROKER_PID" 2>/dev/null
  BROKER_PID=
}
