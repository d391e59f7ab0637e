# Shared by the end-to-end scripts (sourced): failures counted and said, a
# free loopback port for a server of the test's own, and the summary.
failures=0

# The lock files of the readers a script starts (kestrova-read --mqtt holds
# one for its node and reader) in a folder of the script's own, as a unit's
# RuntimeDirectory=, not the host's /run/kestrova-read; stop_all removes it.
XDG_RUNTIME_DIR=$(mktemp -d)
RUNTIME_DIRECTORY=$XDG_RUNTIME_DIR
export XDG_RUNTIME_DIR RUNTIME_DIRECTORY

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# True when something listens on the loopback port.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A loopback port nothing listens on, below the system's range of ports for
# outgoing connections: a port in that range, free when it was chosen, may be
# taken by any client's connection before a server of the test's listens.
free_port() {
  local port low
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  ((low > 11000)) || low=32768
  while :; do
    port=$((10000 + RANDOM % (low - 10000)))
    port_open "$port" || { echo "$port"; return; }
  done
}

# Polls COMMAND... until it holds, a twentieth of a second apart: the
# scripts' wait for something to happen. False after 30 s.
await() {
  local _
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# FILE has more than N lines that match the extended regular expression.
matches_past() {
  (($(grep -cE -- "$2" "$1" 2>/dev/null) > $3))
}

# FILE exists and has at least N lines.
has_lines() {
  [[ -f $1 ]] && (($(wc -l <"$1") >= $2))
}

# Waits until FILE has at least N lines; false after 30 s.
await_lines() {
  await has_lines "$1" "$2"
}

# Waits until FILE holds a match of the extended regular expression;
# false after 30 s.
await_text() {
  await grep -Eq -- "$2" "$1" 2>/dev/null
}

# Ends the script: exit 1 after any failure.
finish() {
  if ((failures > 0)); then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "all passed"
}

# The scripts' exit trap (or the end of theirs): stops the processes named,
# waits for every child and removes the script's $WORK, if it made one, and
# the folder of lock files.
stop_all() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf ${WORK:+"$WORK"} "$XDG_RUNTIME_DIR"
}
