#!/usr/bin/env bash
# `cmake --install` from a finished build, into a folder of the test's own:
# what it puts in place, and that installing again keeps an edited options
# file (mode and all), putting the new one beside it.
# Usage: install_check.sh BUILD_DIR
set -u
BUILD=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"

DEST=$WORK/dest
DESTDIR=$DEST cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(cat "$WORK/install.log")"
PREFIX=$DEST$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
for file in bin/kestrova bin/kestrova-read bin/kestrova-sim share/applications/kestrova.desktop \
  lib/systemd/system/kestrova-read@.service share/man/man1/kestrova-read.1.gz share/doc/kestrova/README.md; do
  [[ -e $PREFIX/$file ]] || fail "cmake --install put no $file"
done
desktop-file-validate "$PREFIX/share/applications/kestrova.desktop" || fail "desktop entry"
zcat "$PREFIX/share/man/man1/kestrova-read.1.gz" | grep -q 'mqtt\\-password\\-file' || fail "the manual page lacks the options"
zcat "$PREFIX/share/man/man1/kestrova-read.1.gz" | grep -q 'run-' && fail "the manual page names the script that ran the program"

OPTIONS=$DEST/etc/default/kestrova-read
[[ -f $OPTIONS ]] || fail "cmake --install wrote no $OPTIONS"
echo 'KESTROVA_MQTT_PASSWORD=edited' >>"$OPTIONS"
chmod 600 "$OPTIONS"
DESTDIR=$DEST cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || fail "cmake --install again"
grep -q "^KESTROVA_MQTT_PASSWORD=edited$" "$OPTIONS" || fail "the edited options file was replaced"
[[ $(stat -c %a "$OPTIONS") == 600 ]] || fail "the options file's mode became $(stat -c %a "$OPTIONS")"
cmp -s "$OPTIONS.new" "$(dirname "${BASH_SOURCE[0]}")/../packaging/kestrova-read.default" ||
  fail "the new options file is not beside the old one"

finish
