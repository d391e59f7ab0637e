#!/usr/bin/env bash
# The unit tests cross-built for arm64 or armhf and run under qemu-user,
# the loader given on its command line, so no binfmt handler is needed. The
# programs find the architecture's own multiarch C library (-L /): the cross
# tool chain's copy under /usr/TRIPLET is another build, and threads stall
# on it under qemu.
# Usage: bash scripts/cross-test.sh arm64|armhf
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ARCH=$1
case $ARCH in
  arm64) TRIPLET=aarch64-linux-gnu QEMU=qemu-aarch64-static PROCESSOR=aarch64 ;;
  armhf) TRIPLET=arm-linux-gnueabihf QEMU=qemu-arm-static PROCESSOR=arm ;;
  *) echo "cross-test: arm64 or armhf" >&2; exit 2 ;;
esac
BUILD=$ROOT/build-$ARCH

source "$ROOT/scripts/as-root.sh"
if ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
  as_root_or_say "dpkg --add-architecture $ARCH && apt-get update"
  $SUDO dpkg --add-architecture "$ARCH"
  apt_get update -qq >/dev/null
fi
missing=()
for p in "crossbuild-essential-$ARCH" "libstdc++6:$ARCH" qemu-user-static "pkg-config:$ARCH" "libmosquitto-dev:$ARCH" \
  "libsqlite3-dev:$ARCH" "libgtest-dev:$ARCH" nlohmann-json3-dev cmake; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  as_root_or_say "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  echo "cross-test: installing ${missing[*]}" >&2
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=$PROCESSOR \
  -DCMAKE_C_COMPILER=$TRIPLET-gcc -DCMAKE_CXX_COMPILER=$TRIPLET-g++ \
  -DPKG_CONFIG_EXECUTABLE=/usr/bin/$TRIPLET-pkg-config -DCMAKE_LIBRARY_ARCHITECTURE=$TRIPLET \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$QEMU;-L;/" \
  -DKESTROVA_WINDOW=OFF -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target reader_tests events_tests outputs_tests journal_tests sources_tests \
  platform_tests form1_tests door_tests \
  serial_tests >/dev/null
cd "$BUILD"
# The unit tests. Left out: the end-to-end scripts (they run this
# machine's own programs), the hook's (qemu-user cannot follow the spawn)
# and those of the serial line, the pseudo-terminal and the simulator at
# work on one (qemu-user lacks termios2 and the exclusive-open ioctls; the
# packaged reader's check reads keys on each architecture through the line
# all the same), and the port list's and the w1 folder's (a 32-bit program
# under qemu-user on a 64-bit host gets directory offsets it cannot hold, so
# readdir fails there as it does not on the board).
ctest --output-on-failure --no-tests=error --timeout 120 \
  -E '_e2e$|package_check|install_check|^HookTest\.|^PosixSerialLineTest\.|^LineTermios\.|^Pty\.|^Simulator\.|^PortListTest\.|^W1Source\.'
