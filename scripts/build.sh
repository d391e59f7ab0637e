#!/usr/bin/env bash
# Installs what is missing (all of it: the build makes the tests too), then configures and builds Kestrova in build/.
# Extra arguments go to cmake's configure step.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}

bash "$ROOT/scripts/setup.sh" test

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR=$werror "$@" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
