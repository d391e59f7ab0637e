#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the reply
# path's fuzzer (clang, ASan and UBSan) for a short while, then the whole
# suite, which ends with ctest's summary.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}
FUZZ_BUILD=$ROOT/build-fuzz

bash "$ROOT/scripts/setup.sh"

echo "== fuzzing the reply path"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DKESTROVA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j "$(nproc)" >/dev/null
(cd "$FUZZ_BUILD" && ctest --output-on-failure --no-tests=error)

echo "== building"
bash "$ROOT/scripts/build.sh"

echo "== testing"
cd "$BUILD"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure --no-tests=error
