# What the Wine end-to-end tests share, sourced first by each: ../e2e.sh
# and wine_ports.sh, a $WORK of the script's own, the clean-up at its exit,
# Wine's own start with the COM check after it, the simulator on COM1
# ($SIM, $SIM_PID), a timed Ctrl-C to the reader ($READ_PID) and a file's
# name as a Windows program takes it.
: "${WINEPREFIX:?run by scripts/windows.sh, in its Wine prefix}"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine_ports.sh"
WORK=$(mktemp -d)
SIM_PID=
READ_PID=
PIDS=()

# At the exit: the script's own clean-up first (a function own_cleanup,
# where it has one), then COM1's link, the reader, the simulator, the
# script's other processes ($PIDS) and $WORK.
wine_e2e_cleanup() {
  declare -F own_cleanup >/dev/null && own_cleanup
  wine_ports_unmap 1
  [[ -n $READ_PID ]] && kill -KILL "$READ_PID" 2>/dev/null
  stop_all "${PIDS[@]}" $SIM_PID
}
trap wine_e2e_cleanup EXIT

# A file's full Windows name (Z: is /): a drive-less /tmp/... would be
# taken on the drive of the program's current folder, which for a service
# is the Service Control Manager's, not this script's.
windows_path() {
  local path
  path=$(realpath -m "$1")
  echo "Z:${path//\//\\}"
}

# Wine's own start first: its mount manager sets the COM links afresh when
# it starts, which would take away a link made before it. Nothing runs
# when a COM port of the prefix names a serial device.
wine_start_checked() {
  wine cmd /c exit >/dev/null 2>&1
  if ! wine_ports_check; then
    echo "FAIL: a COM port of the prefix names a serial device: nothing runs" >&2
    exit 1
  fi
}

# Starts the simulator anew with "$@" and links COM1 to its pseudo-terminal.
start_sim() {
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  : >"$WORK/sim.out"
  : >"$WORK/sim.err"
  "$SIM" "$@" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  for _ in $(seq 100); do
    [[ -s $WORK/sim.out ]] && break
    sleep 0.05
  done
  wine_ports_map 1 "$(head -n1 "$WORK/sim.out")" || fail "COM1 not linked to the simulator"
  wine_ports_check || fail "a COM port names a serial device"
}

# Ctrl-C (SIGINT, which Wine hands to the console control handler) to the
# reader $READ_PID, which must end within 5 s with exit code $1; its
# standard error, the file $2, is shown otherwise. Fails with 1 when it
# has not ended after 10 s.
interrupt_reader() {
  local want=$1 err=$2 start took rc
  start=$(date +%s%N)
  kill -INT "$READ_PID"
  for _ in $(seq 100); do
    kill -0 "$READ_PID" 2>/dev/null || break
    sleep 0.1
  done
  took=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$READ_PID" 2>/dev/null; then
    fail "still running 10 s after Ctrl-C: $(cat "$err")"
    return 1
  fi
  wait "$READ_PID"
  rc=$?
  READ_PID=
  echo "stopped in $took ms"
  [[ $rc -eq $want ]] || fail "a stop exited $rc, not $want: $(cat "$err")"
  ((took < 5000)) || fail "a stop took $took ms"
}
