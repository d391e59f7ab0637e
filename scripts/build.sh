#!/usr/bin/env bash
# Installs what one set-up layer needs, where it is missing, then configures
# and builds Kestrova in build/ with what that layer builds:
#   read    the headless reader and the simulator (no window, no tests)
#   window  those and the window (no tests): what `cmake --install` installs
#   test    everything, with the tests and benchmarks (scripts/test.sh)
# Usage: bash scripts/build.sh [read|window|test] [cmake configure options...]
# (window unless named).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}

LAYER=window
case ${1:-} in
  read | window | test) LAYER=$1; shift ;;
esac
case $LAYER in
  read) parts=(-DKESTROVA_WINDOW=OFF -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF) ;;
  window) parts=(-DKESTROVA_WINDOW=ON -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF) ;;
  test) parts=(-DKESTROVA_WINDOW=ON -DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON) ;;
esac
bash "$ROOT/scripts/setup.sh" "$LAYER"

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR=$werror "${parts[@]}" "$@" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
