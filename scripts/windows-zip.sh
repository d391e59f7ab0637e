#!/usr/bin/env bash
# Packs Kestrova (from scripts/windows.sh's build) for a Windows user:
# dist/kestrova-VERSION-win64.zip, the reader kestrova-read.exe and the
# window kestrova.exe with its help page (statically linked, their symbols
# stripped), README.txt, LICENSE.txt and THIRD-PARTY.txt with Windows line
# ends. Checks that the program needs no DLL beside it.
# The same sources give the same bytes: every file is dated from the
# changelog's top entry (SOURCE_DATE_EPOCH), in a fixed order, with fixed
# permissions and no extra attributes.
# Usage: windows-zip.sh [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-${KESTROVA_WINDOWS_BUILD_DIR:-$ROOT/build-windows}}
VERSION=$(sed -n '1s/^kestrova (\([0-9.]*\)).*/\1/p' "$ROOT/debian/changelog")
NAME=kestrova-$VERSION-win64
if [[ ! -f $ROOT/LICENSE ]]; then
  echo "windows-zip: $ROOT/LICENSE is missing: the zip carries the licence" >&2
  exit 1
fi
# The changelog's date, as dpkg-parsechangelog gives it.
EPOCH=${SOURCE_DATE_EPOCH:-$(date -d "$(sed -n '0,/^ -- .*>  /s/^ -- .*>  //p' "$ROOT/debian/changelog")" +%s)}
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT

mkdir -p "$STAGE/$NAME" "$ROOT/dist"
# strip dates the program itself: with the changelog's date too.
SOURCE_DATE_EPOCH=$EPOCH x86_64-w64-mingw32-strip -o "$STAGE/$NAME/kestrova-read.exe" "$BUILD/kestrova-read.exe"
for text in packaging/windows/README.txt:README.txt LICENSE:LICENSE.txt packaging/windows/THIRD-PARTY.txt:THIRD-PARTY.txt; do
  sed 's/$/\r/' "$ROOT/${text%%:*}" >"$STAGE/$NAME/${text##*:}"
done
# The window and its help page, opened in the browser, beside it.
if [[ -f $BUILD/ui/kestrova.exe ]]; then
  SOURCE_DATE_EPOCH=$EPOCH x86_64-w64-mingw32-strip -o "$STAGE/$NAME/kestrova.exe" "$BUILD/ui/kestrova.exe"
  cp "$ROOT/ui/help/KestrovaDemo.html" "$STAGE/$NAME/KestrovaDemo.html"
fi

# Only Windows' own libraries: no C++ runtime, no thread library, no SQLite.
for exe in "$STAGE/$NAME"/*.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $imports; do
    case $dll in
      kernel32.dll | msvcrt.dll | ws2_32.dll | advapi32.dll | user32.dll | setupapi.dll | api-ms-win-*) ;;
      # The window's: Windows' own GUI libraries.
      gdi32.dll | comctl32.dll | comdlg32.dll | shell32.dll) [[ $exe == */kestrova.exe ]] || {
        echo "windows-zip: $(basename "$exe") needs $dll" >&2; exit 1; } ;;
      *) echo "windows-zip: $(basename "$exe") needs $dll beside it" >&2; exit 1 ;;
    esac
  done
done

chmod 755 "$STAGE/$NAME"
find "$STAGE/$NAME" -type f -exec chmod 644 {} +
chmod 755 "$STAGE/$NAME"/*.exe
find "$STAGE/$NAME" -exec touch -h -d "@$EPOCH" {} +
rm -f "$ROOT/dist/$NAME.zip"
# zip keeps local times: UTC, so that the machine's zone does not show.
(cd "$STAGE" && find "$NAME" | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$ROOT/dist/$NAME.zip")
echo "$ROOT/dist/$NAME.zip"
