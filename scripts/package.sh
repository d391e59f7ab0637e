#!/usr/bin/env bash
# Builds Kestrova's Debian packages into dist/: for this machine's
# architecture by default, or cross-built for arm64 or armhf with Debian's
# cross tool chains and multiarch libraries (the window is left out there:
# kestrova-read and kestrova-tools). It installs only what building needs
# (debian/control's Build-Depends, through apt-get build-dep), works from a
# git checkout or a plain copy of the sources, and says where the packages
# are. Where lintian is installed (the tests install it), lintian checks them.
# Usage: bash scripts/package.sh [amd64|arm64|armhf]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ARCH=${1:-$(dpkg --print-architecture)}
NATIVE=$(dpkg --print-architecture)
DIST=$ROOT/dist

source "$ROOT/scripts/as-root.sh"
export DEBIAN_FRONTEND=noninteractive
updated=
apt_update() {
  [[ -n $updated ]] || apt_get update -qq >/dev/null
  updated=yes
}
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  as_root_or_say "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  echo "package: installing ${missing[*]}" >&2
  apt_update
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing dpkg-dev build-essential
profiles=()
if [[ $ARCH != "$NATIVE" ]]; then
  case $ARCH in
    arm64 | armhf) ;;
    *) echo "package: no cross-build for $ARCH (amd64, arm64 or armhf)" >&2; exit 2 ;;
  esac
  if ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
    as_root_or_say "dpkg --add-architecture $ARCH"
    $SUDO dpkg --add-architecture "$ARCH"
    updated=
  fi
  # The architecture's own C++ run-time beside the cross tool chain's copy:
  # dpkg-shlibdeps reads its shlibs to write the packages' Depends.
  install_missing "crossbuild-essential-$ARCH" "libstdc++6:$ARCH"
  profiles=(-a "$ARCH" -Pcross,nocheck,pkg.kestrova.nowindow)
fi
# The Build-Depends of debian/control, for this build's profiles.
if ! (cd "$ROOT" && dpkg-checkbuilddeps "${profiles[@]}") >/dev/null 2>&1; then
  as_root_or_say "apt-get build-dep -y ${profiles[*]} $ROOT"
  echo "package: installing the build dependencies of debian/control" >&2
  apt_update
  (cd "$ROOT" && apt_get build-dep -y -qq "${profiles[@]}" ./) >/dev/null
fi

# A copy of the sources, built apart: debhelper writes beside them and
# dpkg-buildpackage puts the packages above. From git, what it tracks or
# would; from a plain copy (a git archive, a tarball), all but the builds.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
SRC=$WORK/kestrova-$version
mkdir "$SRC"
if git -C "$ROOT" rev-parse --show-toplevel 2>/dev/null | grep -qx "$ROOT"; then
  (cd "$ROOT" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$SRC"
else
  tar -C "$ROOT" --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$SRC"
fi
start=$(date +%s)
(cd "$SRC" && dpkg-buildpackage -us -uc -b "${profiles[@]}") >"$WORK/build.log" 2>&1 || {
  tail -n 40 "$WORK/build.log" >&2
  echo "package: the build for $ARCH failed" >&2
  exit 1
}
mkdir -p "$DIST"
rm -f "$DIST"/*_"$ARCH".deb "$DIST"/*_"$ARCH".changes "$DIST"/*_"$ARCH".buildinfo
mv "$WORK"/*.deb "$WORK"/*.changes "$WORK"/*.buildinfo "$DIST"/
if command -v lintian >/dev/null; then
  # No errors, no warnings (pedantic notes may stay).
  lintian --fail-on error,warning "$DIST"/kestrova_"${version}"_"$ARCH".changes
else
  echo "package: lintian is not installed: the packages are not checked"
fi
echo "package: $ARCH built in $(($(date +%s) - start)) s; the packages are in $DIST:"
ls -1 "$DIST"/*_"${version}"_"$ARCH".deb | grep -v -- -dbgsym_
if [[ $ARCH == "$NATIVE" ]]; then
  echo "Install them here with: sudo apt install $DIST/kestrova-read_${version}_$ARCH.deb (and the others you want)"
else
  echo "Copy them to the board and install them there: scp $DIST/kestrova-read_${version}_$ARCH.deb BOARD: &&" \
    "ssh BOARD sudo apt install ./kestrova-read_${version}_$ARCH.deb"
fi
