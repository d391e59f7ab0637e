#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts a simulated key reader
# and opens Kestrova with COM1 on it. Press "Включить" and keys arrive.
# Closing the window stops the simulated reader. With no display, or with
# --headless, the headless reader reads the keys instead.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}

# Only what the demo runs: the window, the headless reader and the
# simulator; the tests and benchmarks wait for scripts/test.sh.
if [[ -d $BUILD/CMakeFiles ]]; then
  echo "Setting up and building..."
else
  echo "Setting up and building (the first time takes a few minutes)..."
fi
{
  bash "$ROOT/scripts/setup.sh" &&
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$BUILD" -j "$(nproc)" --target kestrova kestrova-read kestrova-sim
} >"$ROOT/build-demo.log" 2>&1 || {
  tail -n 30 "$ROOT/build-demo.log" >&2
  echo "The build failed; the whole log is in build-demo.log." >&2
  exit 1
}

LINK=$(mktemp -u /tmp/kestrova-reader.XXXXXX)
SIM_PID=
stop_sim() {
  if [[ -n $SIM_PID ]]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
}
trap stop_sim EXIT

start_sim() {
  # The simulator's own demo keys.
  "$BUILD/tools/kestrova-sim" --link "$LINK" "$@" >/dev/null 2>"$BUILD/demo-sim.log" &
  SIM_PID=$!
  for _ in $(seq 100); do [[ -L $LINK ]] && break; sleep 0.05; done
}

# True when a window can open here: the display is set and answers.
display_answers() {
  [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] || return 1
  [[ -n ${WAYLAND_DISPLAY:-} ]] && return 0
  # xdpyinfo comes with the set-up (x11-utils).
  timeout 5 xdpyinfo >/dev/null 2>&1
}

if [[ ${1:-} == --headless ]] || ! display_answers; then
  if [[ ${1:-} != --headless ]]; then
    echo
    echo "No window can open here (DISPLAY \"${DISPLAY:-}\" does not answer, or no"
    echo "display is set). The headless reader reads the same keys:"
  fi
  echo
  echo "  $BUILD/tools/kestrova-sim --link /tmp/reader &"
  echo "  $BUILD/tools/kestrova-read --com1 /tmp/reader --count 4"
  echo
  start_sim --interval 700
  "$BUILD/tools/kestrova-read" --com1 "$LINK" --count 4 2>/dev/null
  exit 0
fi

start_sim --interval 1500 --repeat
echo
echo "A simulated key reader is on COM1 ($(readlink "$LINK"))."
echo "Press \"Включить\" in the window: a key arrives every 1.5 seconds."
echo "Close the window to end the demo."
"$BUILD/ui/kestrova" --com1 "$LINK"
