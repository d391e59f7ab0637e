#!/usr/bin/env bash
# Cross-builds the plain C++ core (the reader link, events, owserver, the
# writers) and its unit tests for 64-bit Windows with MinGW-w64, and runs
# them under Wine through CTest. Wine would link COM1 to this machine's
# console port: the prefix is given no COM port before Wine first starts in
# it, checked before anything of ours runs, and a test links only the port
# it needs, to a pseudo-terminal of its own.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_WINDOWS_BUILD_DIR:-$ROOT/build-windows}

PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 googletest nlohmann-json3-dev cmake)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "windows: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR="$([[ ${CI:-} == true ]] && echo ON || echo OFF)" \
  -DKESTROVA_NLOHMANN_DIR=/usr/include/nlohmann -DKESTROVA_GOOGLETEST_DIR=/usr/src/googletest >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

# A Wine prefix of our own, made once and kept in the build folder; its
# server kept up for the whole run, and one warm-up program, so that the
# first test does not pay for Wine's start-up against its time-out.
export WINEPREFIX=$BUILD/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source=../tests/support/windows/wine_ports.sh
source "$ROOT/tests/support/windows/wine_ports.sh"
# The registry is only written while no Wine runs in the prefix.
wineserver -k 2>/dev/null || true
wine_ports_seed
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine's own start (its mount manager makes the COM links); then the
# check, before any program of ours runs.
wineboot -i >/dev/null 2>&1 || true
if ! wine_ports_check; then
  echo "windows: the Wine prefix $WINEPREFIX links a COM port to a serial device: nothing runs" >&2
  exit 1
fi

cd "$BUILD"
ctest --output-on-failure --no-tests=error
# Nothing that ran may have left a port linked to a serial device.
wine_ports_check
