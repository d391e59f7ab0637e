#!/usr/bin/env bash
# `cmake --install` from a finished build, into folders of the test's own:
# what it puts in place (the manual pages with their sections among it);
# that --prefix DIR writes nothing outside DIR, the options files under
# DIR/etc/default and the units naming them; that the prefix /usr keeps
# them in /etc/default, inside DESTDIR; and that installing again keeps an
# edited options file (mode and all), putting the new one beside it.
# Usage: install_check.sh BUILD_DIR
set -u
BUILD=$1
WORK=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
trap stop_all EXIT
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every path the install names ("Installing: ...", "Up-to-date: ...",
# "Keeping: ...") lies under $1.
all_under() {
  local outside
  outside=$(sed -n 's/^-- \(Installing\|Up-to-date\|Keeping\): \([^ ]*\).*/\2/p' "$2" | grep -v "^$1/")
  [[ -z $outside ]] || fail "cmake --install wrote outside $1: $outside"
}

echo "-- --prefix DIR: everything under DIR"
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(cat "$WORK/install.log")"
all_under "$PREFIX" "$WORK/install.log"
for file in bin/kestrova bin/kestrova-read bin/kestrova-sim share/applications/kestrova.desktop \
  lib/systemd/system/kestrova-read@.service lib/systemd/system/kestrova-read-bus.service \
  etc/default/kestrova-read etc/default/kestrova-read-bus share/doc/kestrova/README.md \
  share/doc/kestrova/docs/kestrova-read.md share/man/man1/kestrova.1.gz share/man/man1/kestrova-read.1.gz \
  share/man/man1/kestrova-sim.1.gz share/man/man5/kestrova-keys.5.gz share/man/man7/kestrova-mqtt.7.gz \
  share/man/man7/kestrova-journal.7.gz share/man/man7/kestrova-door.7.gz share/man/man8/kestrova-read@.service.8.gz; do
  [[ -e $PREFIX/$file ]] || fail "cmake --install put no $file"
done
desktop-file-validate "$PREFIX/share/applications/kestrova.desktop" || fail "desktop entry"
unit=$PREFIX/lib/systemd/system/kestrova-read@.service
grep -qx "ExecStart=$PREFIX/bin/kestrova-read .*" "$unit" || fail "the unit runs another program: $(grep ExecStart "$unit")"
grep -qx "EnvironmentFile=-$PREFIX/etc/default/kestrova-read" "$unit" ||
  fail "the unit reads other options: $(grep EnvironmentFile "$unit")"
grep -qx "EnvironmentFile=$PREFIX/etc/default/kestrova-read-bus" "$PREFIX/lib/systemd/system/kestrova-read-bus.service" ||
  fail "the bus unit reads other options"
grep -q '@[A-Z]*@' "$unit" && fail "a placeholder is left in the unit: $(grep '@[A-Z]*@' "$unit")"
grep -qx "$unit" "$BUILD/install_manifest.txt" || fail "install_manifest.txt, which takes an install away, lacks the unit"

echo "-- the manual pages: sections, and no error from man"
for page in "$PREFIX"/share/man/man*/*.gz; do
  name=$(basename "$page")
  text=$(zcat "$page")
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH $section" <<<"$text" || fail "$name has no $section"
  done
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man on $name: $warnings"
    # Every line within 80 columns (counted in characters, not bytes).
    wide=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | python3 -c \
      'import sys; print("\n".join(l for l in sys.stdin.read().splitlines() if len(l) > 80))')
    [[ -z $wide ]] || fail "$name has lines over 80 columns:"$'\n'"$wide"
  fi
done
for alias in kestrova-read-bus.8 kestrova-read-bus.service.8; do
  grep -qx '\.so man8/kestrova-read@\.service\.8' "$PREFIX/share/man/man8/$alias" 2>/dev/null ||
    fail "no $alias that leads to kestrova-read@.service(8)"
done
# Tables: one row a line of the source table (go-md2man 2.0.2 split them).
if [[ -f $PREFIX/share/man/man1/kestrova.1.gz ]]; then
  zcat "$PREFIX/share/man/man1/kestrova.1.gz" | grep -qx $'\tT{' && fail "kestrova(1): a table cell begins a row of its own"
fi
zcat "$PREFIX/share/man/man1/kestrova-read.1.gz" | grep -q 'mqtt-password-file' || fail "kestrova-read(1) lacks the options"
grep -q "^Documentation=man:kestrova-read@.service(8)" "$unit" || fail "the unit's Documentation= names no page"

echo "-- DESTDIR with the prefix /usr: the options in DESTDIR/etc/default"
DEST=$WORK/dest
DESTDIR=$DEST cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" 2>&1 || fail "cmake --install to /usr"
all_under "$DEST" "$WORK/install.log"
[[ -f $DEST/etc/default/kestrova-read && -f $DEST/usr/bin/kestrova-read ]] || fail "no /etc/default/kestrova-read in DESTDIR"
grep -qx "EnvironmentFile=-/etc/default/kestrova-read" "$DEST/usr/lib/systemd/system/kestrova-read@.service" ||
  fail "the unit under /usr reads other options"

echo "-- installing again keeps an edited options file"
OPTIONS=$PREFIX/etc/default/kestrova-read
echo 'KESTROVA_MQTT_PASSWORD=edited' >>"$OPTIONS"
chmod 600 "$OPTIONS"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install again"
all_under "$PREFIX" "$WORK/install.log"
grep -q "^KESTROVA_MQTT_PASSWORD=edited$" "$OPTIONS" || fail "the edited options file was replaced"
[[ $(stat -c %a "$OPTIONS") == 600 ]] || fail "the options file's mode became $(stat -c %a "$OPTIONS")"
cmp -s "$OPTIONS.new" "$SOURCE/packaging/kestrova-read.default" || fail "the new options file is not beside the old one"

finish
