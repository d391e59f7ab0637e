#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the parsers'
# fuzzers (clang, ASan and UBSan) for a short while, then the threaded
# tests under ThreadSanitizer, then the core's unit tests cross-built for
# Windows and run under Wine, then the whole suite twice over (a test that
# passes only with luck shows), which ends with ctest's summary.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD_DIR:-$ROOT/build}
FUZZ_BUILD=$ROOT/build-fuzz
TSAN_BUILD=$ROOT/build-tsan
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bash "$ROOT/scripts/setup.sh" test

echo "== fuzzing the parsers"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DKESTROVA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j "$(nproc)" >/dev/null
(cd "$FUZZ_BUILD" && ctest --output-on-failure --no-tests=error)

echo "== the threads under ThreadSanitizer"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$TSAN_BUILD" -DKESTROVA_TSAN=ON -DKESTROVA_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$TSAN_BUILD" -j "$(nproc)" --target events_tests outputs_tests journal_tests door_tests kestrova-read kestrova-sim >/dev/null
(cd "$TSAN_BUILD" && TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  ctest --output-on-failure --no-tests=error -R '^(HookTest|MqttPublisher|MqttOutbox|MosquittoClient|HomeAssistant|ReadLoop|JournalTest|JournalUpkeepTest|Freshness|KeyList|Door|DoorWatch)\.|^(tools|mqtt|journal|faults_mqtt|late|keys_topic|flood|door)_e2e$')

echo "== the core and kestrova-read.exe for Windows, under Wine"
KESTROVA_SIM="$TSAN_BUILD/tools/kestrova-sim" bash "$ROOT/scripts/windows.sh"

echo "== the Debian packages, for amd64 (from a git archive of the sources: no git there), arm64 and armhf"
# The tracked files as they are now (git stash create: uncommitted changes
# included), without .git, as a user's tarball has them.
ARCHIVE=$(mktemp -d)
trap 'rm -rf "$ARCHIVE"' EXIT
rev=$(git -C "$ROOT" stash create)
git -C "$ROOT" archive --format=tar "${rev:-HEAD}" | tar -x -C "$ARCHIVE"
bash "$ARCHIVE/scripts/package.sh" amd64 | tee "$ARCHIVE/package.log"
grep -q "the packages are in $ARCHIVE/dist" "$ARCHIVE/package.log"
mkdir -p "$ROOT/dist"
rm -f "$ROOT"/dist/*_amd64.*
mv "$ARCHIVE"/dist/* "$ROOT/dist/"
for arch in arm64 armhf; do
  bash "$ROOT/scripts/package.sh" "$arch"
done

echo "== the unit tests for arm64 and armhf, under qemu-user"
for arch in arm64 armhf; do
  bash "$ROOT/scripts/cross-test.sh" "$arch"
done

echo "== building"
bash "$ROOT/scripts/build.sh" test

echo "== the packages: contents, the packaged reader on each architecture, install and purge"
for arch in amd64 arm64 armhf; do
  bash "$ROOT/tests/package_check.sh" "$ROOT/dist" "$arch" "$BUILD/tools/kestrova-sim"
done

echo "== the packages in a minimal Debian 12 booted under systemd: install, upgrade, removal, purge"
# The minimal Debian is cached in the build folder (KESTROVA_INSTALL_TEST_CACHE
# names another, say one that outlives a fresh clone).
bash "$ROOT/tests/system_install_check.sh" "$ROOT/dist" "${KESTROVA_INSTALL_TEST_CACHE:-$BUILD/install-test}"

# Here, once every script has installed its part (the Windows tool chain
# and Wine come with windows.sh, the cross tool chains with package.sh and
# cross-test.sh): a program that none of them installs is missing on a new
# machine.
echo "== every program the scripts call, installed by the set-up"
python3 "$ROOT/tests/installed_programs_check.py" "$ROOT"

echo "== testing"
cd "$BUILD"
ctest --output-on-failure --no-tests=error --repeat until-fail:2
