# A simulated reader on $WORK/tty (sourced): start_sim ARGS... starts it
# anew, once the last one is gone, and returns when its device is there.
# Needs SIM, WORK and SIM_PID.
start_sim() {
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -f "$WORK/sim.out"
  "$SIM" --link "$WORK/tty" "$@" >"$WORK/sim.out" 2>/dev/null &
  SIM_PID=$!
  for _ in $(seq 100); do [[ -s $WORK/sim.out && -L $WORK/tty ]] && break; sleep 0.05; done
}
