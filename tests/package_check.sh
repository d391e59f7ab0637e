#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it: the files a
# desktop needs, declared dependencies that apt can satisfy, and programs
# that run from it. As root in CI it also installs and removes it for real.
# Usage: package_check.sh BUILD_DIR
set -u
BUILD=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"

(cd "$BUILD" && cpack -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1) || {
  cat "$WORK/cpack.log" >&2
  fail "cpack"
  exit 1
}
DEB=$(ls "$WORK"/out/kestrova_*.deb)
echo "package: $(basename "$DEB")"

depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libstdc++6 qt6-qpa-plugins; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done
for lib in libqt6serialport6; do
  [[ $depends != *"$lib"* ]] || fail "Depends names $lib, which nothing uses"
done

contents=$(dpkg-deb -c "$DEB")
for file in usr/bin/kestrova usr/bin/kestrova-read usr/bin/kestrova-sim \
  usr/share/applications/kestrova.desktop usr/share/icons/hicolor/32x32/apps/kestrova.png \
  usr/lib/systemd/system/kestrova-read@.service usr/lib/systemd/system/kestrova-read-bus.service \
  etc/default/kestrova-read etc/default/kestrova-read-bus \
  usr/share/doc/kestrova/README.md usr/share/doc/kestrova/copyright usr/share/doc/kestrova/changelog.gz \
  usr/share/man/man1/kestrova.1.gz usr/share/man/man1/kestrova-read.1.gz usr/share/man/man1/kestrova-sim.1.gz; do
  grep -q "\./$file\$" <<<"$contents" || fail "package lacks $file"
done

dpkg-deb -x "$DEB" "$WORK/root"
dpkg-deb -e "$DEB" "$WORK/control"
grep -qx /etc/default/kestrova-read "$WORK/control/conffiles" || fail "/etc/default/kestrova-read is no conffile"
UNIT=$WORK/root/usr/lib/systemd/system/kestrova-read@.service
BUS_UNIT=$WORK/root/usr/lib/systemd/system/kestrova-read-bus.service
grep -q '^ExecStart=/usr/bin/kestrova-read --com1 /dev/%I --reconnect 5 --journal /var/lib/kestrova/%i/journal.db $KESTROVA_OPTIONS$' "$UNIT" || fail "ExecStart: $(grep ExecStart "$UNIT")"
grep -q '^ExecStart=/usr/bin/kestrova-read --journal /var/lib/kestrova/bus/journal.db $KESTROVA_OPTIONS$' "$BUS_UNIT" || fail "bus ExecStart: $(grep ExecStart "$BUS_UNIT")"
grep -q '^EnvironmentFile=/etc/default/kestrova-read-bus$' "$BUS_UNIT" || fail "the bus unit's options file"
for unit in "$UNIT" "$BUS_UNIT"; do
  grep -q '^RestartPreventExitStatus=2$' "$unit" || fail "$(basename "$unit") restarts a bad command line"
  # Every file the unit's documentation names is one the package installs.
  for doc in $(sed -n 's/^Documentation=//p' "$unit"); do
    case $doc in
      file://*) [[ -f $WORK/root${doc#file://} ]] || fail "$(basename "$unit") names $doc, which the package lacks" ;;
      man:*) page=${doc#man:}; [[ -f $WORK/root/usr/share/man/man${page//[^0-9]/}/${page%%(*}.${page//[^0-9]/}.gz ]] ||
        fail "$(basename "$unit") names $doc, which the package lacks" ;;
    esac
  done
done
if command -v systemd-analyze >/dev/null; then
  # Checked where the package's program lies, since it is not installed here.
  mkdir -p "$WORK/units"
  sed "s|/usr/bin/kestrova-read|$WORK/root/usr/bin/kestrova-read|" "$UNIT" >"$WORK/units/kestrova-read@.service"
  sed "s|/usr/bin/kestrova-read|$WORK/root/usr/bin/kestrova-read|; s|^EnvironmentFile=.*|EnvironmentFile=-$WORK/root/etc/default/kestrova-read-bus|" \
    "$BUS_UNIT" >"$WORK/units/kestrova-read-bus.service"
  systemd-analyze verify --man=no "$WORK/units/kestrova-read@ttyUSB0.service" "$WORK/units/kestrova-read-bus.service" \
    >"$WORK/verify.log" 2>&1 || { cat "$WORK/verify.log" >&2; fail "systemd-analyze verify"; }
  grep -v "^$" "$WORK/verify.log" >&2
fi
desktop-file-validate "$WORK/root/usr/share/applications/kestrova.desktop" || fail "desktop entry"
"$WORK/root/usr/bin/kestrova-read" --version | grep -q "^kestrova-read 1\." || fail "kestrova-read --version"
"$WORK/root/usr/bin/kestrova-sim" --help | grep -q "^Usage: kestrova-sim" || fail "kestrova-sim --help"
QT_QPA_PLATFORM=offscreen "$WORK/root/usr/bin/kestrova" --version | grep -q "^kestrova 1\." ||
  fail "kestrova --version"

echo "-- installing by hand again keeps the edited options file"
DEST=$WORK/dest
DESTDIR=$DEST cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(cat "$WORK/install.log")"
OPTIONS=$DEST/etc/default/kestrova-read
[[ -f $OPTIONS ]] || fail "cmake --install wrote no $OPTIONS"
echo 'KESTROVA_MQTT_PASSWORD=edited' >>"$OPTIONS"
chmod 600 "$OPTIONS"
DESTDIR=$DEST cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || fail "cmake --install again"
grep -q "^KESTROVA_MQTT_PASSWORD=edited$" "$OPTIONS" || fail "the edited options file was replaced"
[[ $(stat -c %a "$OPTIONS") == 600 ]] || fail "the options file's mode became $(stat -c %a "$OPTIONS")"
cmp -s "$OPTIONS.new" "$(dirname "${BASH_SOURCE[0]}")/../packaging/kestrova-read.default" ||
  fail "the new options file is not beside the old one"

echo "-- lintian"
if command -v lintian >/dev/null; then
  lintian "$DEB" >"$WORK/lintian.log" 2>&1
  grep -v "running with root privileges" "$WORK/lintian.log" >&2
  grep -q "^E: " "$WORK/lintian.log" && fail "lintian reports errors"
fi
zcat "$WORK/root/usr/share/man/man1/kestrova-read.1.gz" | grep -q 'mqtt\\-password\\-file' || fail "the manual page lacks the options"

apt-get install --simulate "$DEB" >"$WORK/apt.log" 2>&1 || {
  cat "$WORK/apt.log" >&2
  fail "apt cannot satisfy the package's dependencies"
}

if [[ ${CI:-} == true && $(id -u) -eq 0 ]]; then
  if dpkg -i "$DEB" >"$WORK/dpkg.log" 2>&1; then
    /usr/bin/kestrova-read --version >/dev/null || fail "installed kestrova-read does not run"
    QT_QPA_PLATFORM=offscreen /usr/bin/kestrova --version >/dev/null || fail "installed kestrova does not run"
    dpkg -r kestrova >/dev/null 2>&1 || fail "dpkg -r"
  else
    cat "$WORK/dpkg.log" >&2
    fail "dpkg -i"
  fi
fi

finish
