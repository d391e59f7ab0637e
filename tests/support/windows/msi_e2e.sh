#!/usr/bin/env bash
# The installer under Wine's msiexec: installed, upgraded by a later
# version (the older one taken away, one Kestrova listed), uninstalled
# (the programs gone, a journal left where it was). Run by
# scripts/windows.sh, in its prefix.
# Usage: msi_e2e.sh FIRST.msi LATER.msi LATER_VERSION
set -u
: "${WINEPREFIX:?run by scripts/windows.sh, in its Wine prefix}"
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/../e2e.sh"
FIRST=$1
LATER=$2
LATER_VERSION=$3
DIR="$WINEPREFIX/drive_c/Program Files/Kestrova"

# The DisplayVersion of every Kestrova in the list of installed programs.
listed() {
  timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/DisplayName/ && /Kestrova/ {k=1} /^HKEY/ {k=0} k && /DisplayVersion/ {print $NF}'
}

echo "-- installed"
timeout 120 wine msiexec /i "$FIRST" /qn || fail "msiexec /i $FIRST: $?"
for file in kestrova-read.exe LICENSE.txt THIRD-PARTY.txt README.txt; do
  [[ -f $DIR/$file ]] || fail "no $file in Program Files: $(ls "$DIR" 2>&1)"
done
out=$(timeout 60 wine "C:\\Program Files\\Kestrova\\kestrova-read.exe" --version 2>&1 | tr -d '\r')
[[ $out == "kestrova-read "* ]] || fail "the installed program: $out"
[[ $(listed | wc -l) -eq 1 ]] || fail "installed Kestrovas: $(listed)"

echo "-- upgraded"
timeout 120 wine msiexec /i "$LATER" /qn || fail "msiexec /i $LATER: $?"
[[ $(listed) == "$LATER_VERSION" ]] || fail "after the upgrade: $(listed)"
[[ -f $DIR/kestrova-read.exe ]] || fail "the upgrade took the program away"

echo "-- uninstalled, the journal left"
echo journal >"$DIR/keys.db"
timeout 120 wine msiexec /x "$LATER" /qn || fail "msiexec /x: $?"
[[ -z $(listed) ]] || fail "still listed: $(listed)"
[[ $(ls "$DIR" 2>&1) == keys.db ]] || fail "left in Program Files: $(ls "$DIR" 2>&1)"
rm -rf "$DIR"
finish
