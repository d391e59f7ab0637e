#!/usr/bin/env bash
# kestrova-read.exe as a Windows user meets it, under Wine against the
# Linux kestrova-sim: names beyond ASCII (Latin-1, Cyrillic, emoji) in the
# folders, the key book, the journal's file and the hook's variables; /?
# and a --help of what Windows has; --list-ports naming only the test's COM1;
# the program's version resource. Run by scripts/windows.sh, in its prefix.
# Usage: citizen_e2e.sh KESTROVA_SIM KESTROVA_READ_EXE HOOK_PROBE_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
SIM=$1
READ=$2
HOOK=$3

wine_start_checked

echo "-- /? is the help, and --help lists only what Windows has"
out=$(timeout 60 wine "$READ" '/?' 2>&1 | tr -d '\r')
[[ $? -eq 0 && $out == *"--list-ports"* && $out == *"--journal"* ]] || fail "/?: $out"
for absent in --w1 mqtts:// --mqtt-cafile; do
  [[ $out != *"$absent"* ]] || fail "--help lists $absent, which Windows has not got"
done

echo "-- names beyond ASCII in folders, the key book, the journal and the hook"
FOLDER="$WORK/Jörg/Гость 🔑"
mkdir -p "$FOLDER"
cp "$HOOK" "$FOLDER/хук Müller.exe"
printf '01-0000016b8e22 Müller\n0c-000000a1b2c3 Гость\n08-00000042f00d 🔑 Schlüssel\n' >"$FOLDER/ключи.txt"
start_sim --number 3 --interval 150 01-0000016B8E22 0C-000000A1B2C3 08-00000042F00D
out=$(PROBE_LOG="$FOLDER/hook.log" timeout 60 wine "$READ" --com1 COM1 --count 3 --format json \
  --keys "$FOLDER/ключи.txt" --journal "$FOLDER/журнал.db" --exec "$FOLDER/хук Müller.exe" 2>"$WORK/read.err")
rc=$?
[[ $rc -eq 0 ]] || fail "exited $rc: $(cat "$WORK/read.err")"
for name in Müller Гость '🔑 Schlüssel'; do
  grep -qF "\"name\":\"$name\"" <<<"$out" || fail "no $name in the events: $out"
  grep -qF "|$name|" "$FOLDER/hook.log" 2>/dev/null || fail "the hook's KESTROVA_NAME is no $name: $(cat "$FOLDER/hook.log" 2>&1)"
done
[[ -s "$FOLDER/журнал.db" ]] || fail "no journal under its own name: $(ls "$FOLDER") $(cat "$WORK/read.err")"
seen=$(timeout 60 wine "$READ" --journal "$FOLDER/журнал.db" --keys "$FOLDER/ключи.txt" --seen --format csv 2>&1 | tr -d '\r')
for row in '01-0000016b8e22,DS1990,Müller,' '0c-000000a1b2c3,DS1996,Гость,' '08-00000042f00d,DS1992,🔑 Schlüssel,'; do
  grep -qF "$row" <<<"$seen" || fail "--seen lacks $row: $seen"
done

echo "-- --list-ports names COM1, the one port that answers"
# Wine names every port of its prefix, linked or not (the test's prefix
# names COM1 to COM255): only COM1, linked to the simulator, answers.
out=$(timeout 60 wine "$READ" --list-ports 2>&1 | tr -d '\r')
[[ $(grep -c '^COM' <<<"$out") -eq 1 ]] && grep -q '^COM1\b' <<<"$out" || fail "--list-ports: $(head -5 <<<"$out")"

echo "-- the program's version, icon and manifest"
resources=$(x86_64-w64-mingw32-windres -i "$READ" -O rc 2>&1)
version=$(sed -n '1s/^kestrova (\([0-9.]*\)).*/\1/p' "$HERE/../../../debian/changelog")
grep -qF "VALUE \"FileVersion\", \"$version\"" <<<"$resources" || fail "no FileVersion $version"
for kind in 'Type: icon' 'Type: 24'; do
  grep -qF "$kind" <<<"$resources" || fail "no $kind resource"
done
grep -qF 'activeCodePage' <<<"$resources" || grep -qF 'activeCodePage' <(strings "$READ") || fail "no UTF-8 manifest"

wine_ports_check || fail "a COM port names a serial device"
finish
