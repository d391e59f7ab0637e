#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts a simulated key reader
# and reads keys from it with the headless reader.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}

bash "$ROOT/scripts/build.sh" >/dev/null

LINK=$(mktemp -u /tmp/kestrova-demo-tty.XXXXXX)
"$BUILD/tools/kestrova-sim" --link "$LINK" --interval 700 >/dev/null 2>"$BUILD/demo-sim.log" &
SIM=$!
trap 'kill $SIM 2>/dev/null; wait $SIM 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -L $LINK ]] && break; sleep 0.05; done

echo "Reading four keys from a simulated reader on $(readlink "$LINK") (COM1):"
"$BUILD/tools/kestrova-read" --com1 "$LINK" --count 4
