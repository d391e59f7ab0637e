#!/usr/bin/env bash
# One version everywhere: the top entry of debian/changelog is what each
# program's --version says, what the manual pages carry and what Home
# Assistant's discovery gives as the software's version ("sw"), read from a
# Mosquitto broker of the test's own, and the Windows zip and installer the
# docs name. (tests/package_check.sh compares the
# packages with the programs in them.)
# Usage: version_e2e.sh SOURCE_DIR BUILD_DIR KESTROVA_SIM KESTROVA_READ [KESTROVA]
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
SRC=$1
BUILD=$2
SIM=$3
READ=$4
WINDOW=${5:-}
WORK=$(mktemp -d)
SIM_PID=
source "$(dirname "${BASH_SOURCE[0]}")/support/broker.sh"
source "$(dirname "${BASH_SOURCE[0]}")/support/sim.sh"
trap 'stop_all $SIM_PID $BROKER_PID' EXIT

version=$(sed -n '1s/^kestrova (\([^)]*\)).*/\1/p' "$SRC/debian/changelog")
[[ -n $version ]] || fail "no version in debian/changelog's first line"
if command -v dpkg-parsechangelog >/dev/null; then
  [[ $(dpkg-parsechangelog -l "$SRC/debian/changelog" -S Version) == "$version" ]] ||
    fail "dpkg-parsechangelog reads another version than $version"
fi
echo "debian/changelog: $version"
# The Windows zip's and installer's names that the docs give.
for named in $(grep -rhoE 'kestrova(-read)?-[0-9]+\.[0-9]+\.[0-9]+-win64' "$SRC/README.md" "$SRC/docs" "$SRC/packaging" | sort -u); do
  [[ $named == *"-$version-win64" ]] || fail "the docs name $named, the version is $version"
done

[[ $("$READ" --version) == "kestrova-read $version" ]] || fail "kestrova-read --version: $("$READ" --version)"
[[ $("$SIM" --version) == "kestrova-sim $version" ]] || fail "kestrova-sim --version: $("$SIM" --version)"
if [[ -n $WINDOW ]]; then
  out=$(QT_QPA_PLATFORM=offscreen "$WINDOW" --version)
  [[ $out == "kestrova $version" ]] || fail "kestrova --version: $out"
fi

pages=("$BUILD"/man/*.gz)
[[ -e ${pages[0]} ]] || fail "no manual pages in $BUILD/man"
for page in "${pages[@]}"; do
  [[ -e $page ]] || continue
  th=$(zcat "$page" | grep -m1 '^\.TH')
  [[ $th == *"\"Kestrova $version\""* ]] || fail "$(basename "$page"): $th"
done

PORT=$(free_port)
start_broker_with "listener $PORT"
start_sim --number 3 --interval 150 01-0000016B8E22
timeout 30 "$READ" --com1 "$WORK/tty" --node door1 --count 1 --mqtt "mqtt://127.0.0.1:$PORT" --ha-discovery \
  >/dev/null 2>"$WORK/read.err" || fail "kestrova-read with discovery: $(cat "$WORK/read.err")"
config=$(timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'homeassistant/device/+/config' --retained-only -C 1 -W 3 2>/dev/null)
sw=$(printf '%s' "$config" | python3 -c 'import json, sys; c = json.load(sys.stdin); print(c["o"]["sw"], c["dev"]["sw"])' 2>&1)
[[ $sw == "$version $version" ]] || fail "Home Assistant's sw (origin, device): '$sw': $config"

finish
