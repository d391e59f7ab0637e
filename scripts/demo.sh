#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts a simulated key reader
# and opens Kestrova with COM1 on it. Press "Включить" and keys arrive.
# Closing the window stops the simulated reader. With no display, or with
# --headless, the headless reader reads the keys instead.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HEADLESS=
[[ ${1:-} == --headless ]] && HEADLESS=yes
# The headless demo has a build folder of its own: only the reader and the
# simulator, no Qt, no tests.
if [[ -n $HEADLESS ]]; then
  BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build-demo-headless}
  LAYER=read
  TARGETS=(kestrova-read kestrova-sim)
  WINDOW=OFF
else
  BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}
  LAYER=window
  TARGETS=(kestrova kestrova-read kestrova-sim)
  WINDOW=ON
fi
LOG=$ROOT/build-demo.log
: >"$LOG"

# Only what the demo runs: the tests and benchmarks wait for scripts/test.sh.
echo "1/3 Setting up: the packages the demo needs ($LAYER layer; none when all are there)..."
if ! bash "$ROOT/scripts/setup.sh" "$LAYER" 2>&1 | tee -a "$LOG"; then
  echo "The set-up failed (above: why), so nothing was built." >&2
  exit 1
fi
echo "2/3 Configuring in $BUILD..."
if ! cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WINDOW=$WINDOW \
  -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF >>"$LOG" 2>&1; then
  tail -n 20 "$LOG" >&2
  echo "The configuration failed; the whole log is in build-demo.log." >&2
  exit 1
fi
echo "3/3 Building ${TARGETS[*]} (the first time takes a few minutes)..."
# The build's own progress, a line a file; all of it in the log.
set +e
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}" 2>&1 | tee -a "$LOG" |
  { grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)' | sed -u 's/^/    /'; true; }
built=${PIPESTATUS[0]}
set -e
if ((built != 0)); then
  tail -n 30 "$LOG" >&2
  echo "The build failed; the whole log is in build-demo.log." >&2
  exit 1
fi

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
  # xdpyinfo comes with the window's set-up (x11-utils).
  timeout 5 xdpyinfo >/dev/null 2>&1
}

if [[ -n $HEADLESS ]] || ! display_answers; then
  if [[ -z $HEADLESS ]]; then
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
