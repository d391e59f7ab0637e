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

PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 googletest nlohmann-json3-dev cmake dpkg-dev tcl make gcc zip
  mosquitto mosquitto-clients wixl xvfb xauth imagemagick)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  source "$ROOT/scripts/as-root.sh"
  as_root_or_say "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  echo "windows: installing ${missing[*]}" >&2
  apt_get update -qq >/dev/null
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# SQLite for the journal, from Debian's source package, built with the cross
# compiler into the build folder (once): never kept in the repository. The
# source entry is the build's own apt configuration; the machine's stays as
# it is.
SQLITE=$BUILD/sqlite
if [[ ! -f $SQLITE/libsqlite3.a ]]; then
  echo "windows: building SQLite from Debian's sources" >&2
  rm -rf "$SQLITE" && mkdir -p "$SQLITE/apt/lists/partial" "$SQLITE/apt/cache" "$SQLITE/src" "$SQLITE/amalgamation"
  cat >"$SQLITE/apt/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  APT_OWN=(-o "Dir::Etc::SourceList=$SQLITE/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$SQLITE/apt/lists" -o "Dir::Cache=$SQLITE/apt/cache" -o APT::Sandbox::User=root)
  apt-get "${APT_OWN[@]}" update -qq >/dev/null
  (cd "$SQLITE/src" && apt-get "${APT_OWN[@]}" source -qq sqlite3 >/dev/null 2>&1)
  # The one-file amalgamation, made by SQLite's own build (tclsh, lemon).
  (cd "$SQLITE/amalgamation" && "$SQLITE"/src/sqlite3-*/configure >/dev/null && make -j "$(nproc)" sqlite3.c >/dev/null)
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c \
    "$SQLITE/amalgamation/sqlite3.c" -o "$SQLITE/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$SQLITE/libsqlite3.a.new" "$SQLITE/sqlite3.o"
  cp "$SQLITE/amalgamation/sqlite3.h" "$SQLITE/"
  mv "$SQLITE/libsqlite3.a.new" "$SQLITE/libsqlite3.a"
fi

# libmosquitto for the broker, the same way: Debian's source package, its
# lib/ compiled with the cross compiler into a static library (no TLS, no
# threads of its own, no SRV look-ups: the publisher drives it from its own
# thread and waits). Two at a time, as the rest of the build.
MOSQUITTO=$BUILD/mosquitto
if [[ ! -f $MOSQUITTO/libmosquitto.a ]]; then
  echo "windows: building libmosquitto from Debian's sources" >&2
  rm -rf "$MOSQUITTO" && mkdir -p "$MOSQUITTO/apt/lists/partial" "$MOSQUITTO/apt/cache" "$MOSQUITTO/src" "$MOSQUITTO/obj"
  cp "$SQLITE/apt/sources.list" "$MOSQUITTO/apt/sources.list"
  APT_OWN=(-o "Dir::Etc::SourceList=$MOSQUITTO/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$MOSQUITTO/apt/lists" -o "Dir::Cache=$MOSQUITTO/apt/cache" -o APT::Sandbox::User=root)
  apt-get "${APT_OWN[@]}" update -qq >/dev/null
  (cd "$MOSQUITTO/src" && apt-get "${APT_OWN[@]}" source -qq mosquitto >/dev/null 2>&1)
  MOSQ_SRC=$(echo "$MOSQUITTO"/src/mosquitto-*/)
  # lib/CMakeLists.txt's list, less the C++ wrapper.
  MOSQ_FILES=(actions callbacks connect handle_auth handle_connack handle_disconnect handle_ping handle_pubackcomp
    handle_publish handle_pubrec handle_pubrel handle_suback handle_unsuback helpers logging_mosq loop memory_mosq
    messages_mosq misc_mosq mosquitto net_mosq_ocsp net_mosq options packet_datatypes packet_mosq property_mosq
    read_handle send_connect send_disconnect send_mosq send_publish send_subscribe send_unsubscribe socks_mosq
    srv_mosq strings_mosq thread_mosq time_mosq tls_mosq utf8_mosq util_mosq util_topic will_mosq)
  printf '%s\n' "${MOSQ_FILES[@]}" | xargs -P 2 -I{} x86_64-w64-mingw32-gcc-posix -O2 -w -DLIBMOSQUITTO_STATIC \
    -DWITH_SOCKS -I"$MOSQ_SRC" -I"$MOSQ_SRC/lib" -I"$MOSQ_SRC/include" -I"$MOSQ_SRC/deps" \
    -c "$MOSQ_SRC/lib/{}.c" -o "$MOSQUITTO/obj/{}.o"
  mkdir -p "$MOSQUITTO/include"
  cp "$MOSQ_SRC"/include/mosquitto.h "$MOSQ_SRC"/include/mqtt_protocol.h "$MOSQUITTO/include/"
  x86_64-w64-mingw32-ar rcs "$MOSQUITTO/libmosquitto.a.new" "$MOSQUITTO"/obj/*.o
  mv "$MOSQUITTO/libmosquitto.a.new" "$MOSQUITTO/libmosquitto.a"
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR="$([[ ${CI:-} == true ]] && echo ON || echo OFF)" \
  -DKESTROVA_NLOHMANN_DIR=/usr/include/nlohmann -DKESTROVA_GOOGLETEST_DIR=/usr/src/googletest \
  -DSQLite3_INCLUDE_DIR="$SQLITE" -DSQLite3_LIBRARY="$SQLITE/libsqlite3.a" \
  -DMosquitto_INCLUDE_DIR="$MOSQUITTO/include" -DMosquitto_LIBRARY="$MOSQUITTO/libmosquitto.a" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

# A Wine prefix of our own, made once and kept in the build folder; its
# server kept up for the whole run, and one warm-up program, so that the
# first test does not pay for Wine's start-up against its time-out.
export WINEPREFIX=$BUILD/wine
export WINEDEBUG=-all
# No menu entries, icons or file types of the prefix's programs in the
# building user's home (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=../tests/support/windows/wine_ports.sh
source "$ROOT/tests/support/windows/wine_ports.sh"
# The registry is only written while no Wine runs in the prefix.
wineserver -k 2>/dev/null || true
wine_ports_seed
# Quiet: when a test's simulator closes the pseudo-terminal that COM1
# stands for, Wine's server lists every object it holds on its standard
# error (tens of thousands of lines).
wineserver -p >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine's own start (its mount manager makes the COM links); then the
# check, before any program of ours runs. The first program started in the
# prefix starts Wine itself and waits for it: `wineboot -i` as that first
# program leaves a second Service Control Manager (two services.exe in one
# prefix), and a `net start` that reaches that one is answered "Service
# database locked" after 3 s.
wine cmd /c exit >/dev/null 2>&1 || true
if ! wine_ports_check; then
  echo "windows: the Wine prefix $WINEPREFIX links a COM port to a serial device: nothing runs" >&2
  exit 1
fi

(cd "$BUILD" && ctest --output-on-failure --no-tests=error)

# kestrova-read.exe against the Linux simulator (KESTROVA_SIM, or built
# here), COM1 linked to its pseudo-terminal for the time of the test.
SIM=${KESTROVA_SIM:-}
if [[ -z $SIM ]]; then
  cmake -S "$ROOT" -B "$BUILD/linux-sim" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WINDOW=OFF \
    -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF >/dev/null
  cmake --build "$BUILD/linux-sim" -j "$(nproc)" --target kestrova-sim >/dev/null
  SIM=$BUILD/linux-sim/tools/kestrova-sim
fi
echo "windows: kestrova-read.exe under Wine against kestrova-sim"
bash "$ROOT/tests/support/windows/reader_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe" "$BUILD/hook_probe.exe"
echo "windows: kestrova-read.exe --reconnect under Wine: the simulator ends and comes back"
bash "$ROOT/tests/support/windows/reconnect_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe"
echo "windows: kestrova-read.exe with names beyond ASCII, its help, its ports and its resources"
bash "$ROOT/tests/support/windows/citizen_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe" "$BUILD/hook_probe.exe"
echo "windows: kestrova-read.exe as a service under Wine's Service Control Manager"
bash "$ROOT/tests/support/windows/service_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe"
echo "windows: the scheduled task of docs/windows.md through cmd under Wine"
bash "$ROOT/tests/support/windows/task_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe"
echo "windows: kestrova-read.exe --mqtt under Wine against kestrova-sim and Mosquitto"
bash "$ROOT/tests/support/windows/mqtt_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe"
echo "windows: kestrova-read.exe --door relay:COM2 under Wine, on a simulated USB relay"
bash "$ROOT/tests/support/windows/door_e2e.sh" "$SIM" "$BUILD/kestrova-read.exe"
echo "windows: kestrova.exe under Wine and Xvfb against kestrova-sim, worked by its test driver"
bash "$ROOT/tests/support/windows/window_e2e.sh" "$SIM" "$BUILD/ui/kestrova.exe" "$BUILD/ui/kestrova_driver.exe" \
  ${KESTROVA_WINDOW_SHOTS:+"$KESTROVA_WINDOW_SHOTS"}
# The zip a Windows user takes, and its program run from where it unpacks.
ZIP=$(bash "$ROOT/scripts/windows-zip.sh" "$BUILD")
# Made again, it is the same to the byte.
cp "$ZIP" "$BUILD/first.zip"
bash "$ROOT/scripts/windows-zip.sh" "$BUILD" >/dev/null
if ! cmp -s "$ZIP" "$BUILD/first.zip"; then
  echo "windows: two zips of the same build differ" >&2
  exit 1
fi
UNPACKED=$(mktemp -d)
unzip -q "$ZIP" -d "$UNPACKED"
said=$(wine "$UNPACKED"/kestrova-*-win64/kestrova-read.exe --version 2>&1 | tr -d '\r')
rm -rf "$UNPACKED"
if [[ $said != *"$(basename "$ZIP" | sed 's/kestrova-\(.*\)-win64.zip/\1/')"* ]]; then
  echo "windows: the zipped kestrova-read.exe said: $said" >&2
  exit 1
fi
echo "windows: $ZIP"
# The installer, and one under the previous release's version (the
# changelog's second entry), made from this build and packaging/windows as
# that version's were: installed, upgraded to this one (one UpgradeCode, a
# higher version) with the service's options kept, and uninstalled under
# Wine's msiexec.
MSI=$(bash "$ROOT/scripts/windows-msi.sh" "$BUILD")
VERSION=$(sed -n '1s/^kestrova (\([0-9.]*\)).*/\1/p' "$ROOT/debian/changelog")
EARLIER_VERSION=$(grep -m2 '^kestrova (' "$ROOT/debian/changelog" | sed -n '2s/^kestrova (\([0-9.]*\)).*/\1/p')
EARLIER=$(bash "$ROOT/scripts/windows-msi.sh" "$BUILD" "$EARLIER_VERSION")
echo "windows: the installer under Wine's msiexec, $EARLIER_VERSION upgraded to $VERSION"
bash "$ROOT/tests/support/windows/msi_e2e.sh" "$EARLIER" "$MSI" "$VERSION" "$SIM" "$BUILD/kestrova-read.exe"
rm -f "$EARLIER"
echo "windows: $MSI"

# Nothing that ran may have left a port linked to a serial device.
wine_ports_check
