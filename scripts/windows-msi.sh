#!/usr/bin/env bash
# Makes dist/kestrova-VERSION-win64.msi with wixl (msitools) from
# scripts/windows.sh's build: kestrova-read.exe, and the window
# (ui/kestrova.exe) with its Start menu entry when it was built, with the
# licences. VERSION is the changelog's unless given (the upgrade's test
# makes one of the previous release's version).
# Usage: windows-msi.sh [BUILD_DIR] [VERSION]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-${KESTROVA_WINDOWS_BUILD_DIR:-$ROOT/build-windows}}
VERSION=${2:-$(sed -n '1s/^kestrova (\([0-9.]*\)).*/\1/p' "$ROOT/debian/changelog")}
if [[ ! -f $ROOT/LICENSE ]]; then
  echo "windows-msi: $ROOT/LICENSE is missing: the installer carries the licence" >&2
  exit 1
fi
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
x86_64-w64-mingw32-strip -o "$STAGE/kestrova-read.exe" "$BUILD/kestrova-read.exe"
WINDOW=0
if [[ -f $BUILD/ui/kestrova.exe ]]; then
  x86_64-w64-mingw32-strip -o "$STAGE/kestrova.exe" "$BUILD/ui/kestrova.exe"
  cp "$ROOT/ui/help/KestrovaDemo.html" "$STAGE/KestrovaDemo.html"
  WINDOW=1
fi
for text in packaging/windows/README.txt:README.txt LICENSE:LICENSE.txt packaging/windows/THIRD-PARTY.txt:THIRD-PARTY.txt; do
  sed 's/$/\r/' "$ROOT/${text%%:*}" >"$STAGE/${text##*:}"
done
bash "$ROOT/packaging/windows/png-to-ico.sh" "$ROOT/packaging/kestrova.png" "$STAGE/kestrova.ico"
mkdir -p "$ROOT/dist"
OUT=$ROOT/dist/kestrova-$VERSION-win64.msi
# wixl takes the files' names relative to where it runs.
(cd "$STAGE" && wixl -a x64 -D Version="$VERSION" -D Stage=. -D Window=$WINDOW -o "$OUT" "$ROOT/packaging/windows/kestrova.wxs")
echo "$OUT"
