#!/usr/bin/env bash
# The previous release's kestrova-read and kestrova-tools, for the upgrade
# from it: the version of debian/changelog's second entry, built (once,
# then kept in CACHE_DIR) from the commit that added that entry, taken out
# of git with `git archive`, as that release's own sources and maintainer
# scripts; without the window and the tests, which the upgrade does not
# need. Where the history lacks that commit (a plain copy of the sources, a
# shallow clone), the packages of this build under that version number
# instead, said in one line: the upgrade's path is then the new scripts'
# alone. Prints the two packages' paths, one a line, then "built" or
# "repackaged".
# Usage: earlier_packages.sh SOURCE_DIR ARCH CACHE_DIR READ_DEB TOOLS_DEB
set -euo pipefail
SRC=$1
ARCH=$2
CACHE=$3
READ_DEB=$4
TOOLS_DEB=$5

version=$(grep -m2 '^kestrova (' "$SRC/debian/changelog" | sed -n '2s/^kestrova (\([^)]*\)).*/\1/p')
[[ -n $version ]] || { echo "earlier_packages: debian/changelog has no earlier entry" >&2; exit 1; }
commit=
if git -c safe.directory="$SRC" -C "$SRC" rev-parse --git-dir >/dev/null 2>&1; then
  commit=$(git -c safe.directory="$SRC" -C "$SRC" log --format=%H -S"kestrova ($version)" -- debian/changelog 2>/dev/null | tail -n1)
fi
OUT=$CACHE/release-$version-$ARCH
read_deb=$OUT/kestrova-read_${version}_$ARCH.deb
tools_deb=$OUT/kestrova-tools_${version}_$ARCH.deb
how=built
[[ -n $commit ]] || how=repackaged
stamp="${commit:-repackaged $(sha256sum "$READ_DEB" "$TOOLS_DEB" | awk '{print $1}' | tr '\n' ' ')}"
if [[ -f $read_deb && -f $tools_deb && $(cat "$OUT/stamp" 2>/dev/null) == "$stamp" ]]; then
  printf '%s\n' "$read_deb" "$tools_deb" "$how"
  exit 0
fi
rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if [[ -n $commit ]]; then
  echo "-- the packages of $version, built from ${commit:0:12} (cached in $OUT)" >&2
  start=$(date +%s)
  mkdir "$WORK/kestrova-$version"
  git -c safe.directory="$SRC" -C "$SRC" archive "$commit" | tar -x -C "$WORK/kestrova-$version"
  if ! (cd "$WORK/kestrova-$version" &&
    DEB_BUILD_OPTIONS="nocheck parallel=4" dpkg-buildpackage -us -uc -b -Pnocheck,pkg.kestrova.nowindow) \
    >"$OUT/build.log" 2>&1; then
    tail -n 20 "$OUT/build.log" >&2
    echo "earlier_packages: the packages of $version did not build (the log: $OUT/build.log)" >&2
    exit 1
  fi
  mv "$WORK/kestrova-read_${version}_$ARCH.deb" "$WORK/kestrova-tools_${version}_$ARCH.deb" "$OUT/"
  echo "the packages of $version took $(($(date +%s) - start)) s" >&2
else
  echo "-- no commit of $version in the history here: this build's packages under version $version stand for it" >&2
  for deb in "$READ_DEB:$read_deb" "$TOOLS_DEB:$tools_deb"; do
    rm -rf "$WORK/tree"
    dpkg-deb -R "${deb%%:*}" "$WORK/tree"
    sed -i "s/^Version: .*/Version: $version/" "$WORK/tree/DEBIAN/control"
    dpkg-deb -b "$WORK/tree" "${deb##*:}" >/dev/null
  done
fi
echo "$stamp" >"$OUT/stamp"
printf '%s\n' "$read_deb" "$tools_deb" "$how"
