#!/usr/bin/env bash
# Builds Kestrova's Debian packages into dist/: for this machine's
# architecture (amd64) by default, or cross-built for arm64 or armhf with
# Debian's cross tool chains and multiarch libraries (the window is left
# out there: kestrova-read and kestrova-tools). Then lintian checks them.
# Usage: bash scripts/package.sh [amd64|arm64|armhf]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ARCH=${1:-$(dpkg --print-architecture)}
NATIVE=$(dpkg --print-architecture)
DIST=$ROOT/dist

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  echo "package: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

bash "$ROOT/scripts/setup.sh"
install_missing debhelper dpkg-dev lintian help2man cmake pkg-config nlohmann-json3-dev
profiles=()
if [[ $ARCH != "$NATIVE" ]]; then
  case $ARCH in
    arm64 | armhf) ;;
    *) echo "package: no cross-build for $ARCH (amd64, arm64 or armhf)" >&2; exit 2 ;;
  esac
  if ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
    $SUDO dpkg --add-architecture "$ARCH"
    $SUDO apt-get update -qq >/dev/null
  fi
  install_missing "crossbuild-essential-$ARCH" qemu-user-static "pkg-config:$ARCH" "libmosquitto-dev:$ARCH" \
    "libsqlite3-dev:$ARCH" "libstdc++6:$ARCH"
  profiles=(-a "$ARCH" -Pcross,nocheck,pkg.kestrova.nowindow)
fi

# A copy of the tree (what git tracks or would), built apart: debhelper
# writes beside the sources and dpkg-buildpackage puts the packages above.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
mkdir "$WORK/kestrova-$version"
(cd "$ROOT" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf - --no-recursion) |
  tar -xf - -C "$WORK/kestrova-$version"
start=$(date +%s)
(cd "$WORK/kestrova-$version" && dpkg-buildpackage -us -uc -b "${profiles[@]}") >"$WORK/build.log" 2>&1 || {
  tail -n 40 "$WORK/build.log" >&2
  echo "package: the build for $ARCH failed" >&2
  exit 1
}
mkdir -p "$DIST"
rm -f "$DIST"/*_"$ARCH".deb "$DIST"/*_"$ARCH".changes "$DIST"/*_"$ARCH".buildinfo
mv "$WORK"/*.deb "$WORK"/*.changes "$WORK"/*.buildinfo "$DIST"/
echo "package: $ARCH built in $(($(date +%s) - start)) s:"
ls "$DIST"/*_"$ARCH".deb
# lintian: no errors, no warnings (pedantic notes may stay).
lintian --fail-on error,warning "$DIST"/kestrova_"${version}"_"$ARCH".changes
