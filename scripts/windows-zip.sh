#!/usr/bin/env bash
# Packs kestrova-read.exe (from scripts/windows.sh's build) for a Windows
# user: dist/kestrova-read-VERSION-win64.zip, the program (statically linked,
# its symbols stripped) and README.txt with Windows line ends. Checks that
# the program needs no DLL beside it.
# Usage: windows-zip.sh [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-${KESTROVA_WINDOWS_BUILD_DIR:-$ROOT/build-windows}}
VERSION=$(sed -n '1s/^kestrova (\([0-9.]*\)).*/\1/p' "$ROOT/debian/changelog")
NAME=kestrova-read-$VERSION-win64
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT

mkdir -p "$STAGE/$NAME" "$ROOT/dist"
x86_64-w64-mingw32-strip -o "$STAGE/$NAME/kestrova-read.exe" "$BUILD/kestrova-read.exe"
sed 's/$/\r/' "$ROOT/packaging/windows/README.txt" >"$STAGE/$NAME/README.txt"
# The window and its help page, opened in the browser, beside it.
if [[ -f $BUILD/ui/kestrova.exe ]]; then
  x86_64-w64-mingw32-strip -o "$STAGE/$NAME/kestrova.exe" "$BUILD/ui/kestrova.exe"
  cp "$ROOT/ui/help/KestrovaDemo.html" "$STAGE/$NAME/KestrovaDemo.html"
fi

# Only Windows' own libraries: no C++ runtime, no thread library, no SQLite.
for exe in "$STAGE/$NAME"/*.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $imports; do
    case $dll in
      kernel32.dll | msvcrt.dll | ws2_32.dll | advapi32.dll | user32.dll | api-ms-win-*) ;;
      # The window's: Windows' own GUI libraries.
      gdi32.dll | comctl32.dll | comdlg32.dll | shell32.dll) [[ $exe == */kestrova.exe ]] || {
        echo "windows-zip: $(basename "$exe") needs $dll" >&2; exit 1; } ;;
      *) echo "windows-zip: $(basename "$exe") needs $dll beside it" >&2; exit 1 ;;
    esac
  done
done

rm -f "$ROOT/dist/$NAME.zip"
(cd "$STAGE" && zip -q -X -r "$ROOT/dist/$NAME.zip" "$NAME")
echo "$ROOT/dist/$NAME.zip"
