#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages one use of Kestrova needs, in
# layers, each holding the one before:
#   read    building the headless reader and the simulator
#   window  that and Qt 6, for the window
#   test    that and everything the tests, benchmarks and packages call
#   coverage the reader's and gcovr, ccache (and python3, git, which the two
#           call): scripts/coverage.sh and scripts/mutate.py, run by hand
# Usage: bash scripts/setup.sh [read|window|test|coverage]   (test unless named)
# Quiet, and only touches apt when something is missing. Services that come
# with the packages the tests need (Mosquitto, owserver) are left disabled
# and stopped: the tests start their own on loopback ports.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/as-root.sh"

LAYER=${1:-test}
READ=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libmosquitto-dev libsqlite3-dev
)
# Liberation Sans has the metrics the window is laid out with (Arial's, near
# MS Sans Serif's): with a wider fallback its list is cut off.
WINDOW=(
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  x11-utils fonts-liberation
)
TEST=(
  sqlite3 python3
  libgtest-dev libgmock-dev libbenchmark-dev
  mosquitto mosquitto-clients owserver ow-shell openssl faketime
  clang libclang-rt-14-dev
  xvfb xauth xdotool imagemagick procps
  dpkg-dev file desktop-file-utils lintian go-md2man python3-jinja2 man-db
  debootstrap systemd-container qemu-user-static
)
COVERAGE=(
  libgtest-dev libgmock-dev gcovr ccache python3 git
)
# What the tests install for their own use only: never left running.
SERVICES=(mosquitto.service owserver.service owserver.socket)

case $LAYER in
  read) PACKAGES=("${READ[@]}") ;;
  window) PACKAGES=("${READ[@]}" "${WINDOW[@]}") ;;
  test) PACKAGES=("${READ[@]}" "${WINDOW[@]}" "${TEST[@]}") ;;
  coverage) PACKAGES=("${READ[@]}" "${COVERAGE[@]}") ;;
  *) echo "setup: read, window, test or coverage, not \"$LAYER\"" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]} == 0)) && exit 0

as_root_or_say "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
echo "setup: installing ${#missing[@]} packages for the $LAYER layer: ${missing[*]}" >&2
# Units enabled before, a user's own broker say, are left as they are.
was_enabled=()
if command -v systemctl >/dev/null; then
  for unit in "${SERVICES[@]}"; do
    systemctl is-enabled "$unit" >/dev/null 2>&1 && was_enabled+=("$unit")
  done
fi
# Nothing starts while installing: a policy-rc.d of our own for the time
# of the install (where the machine has none).
POLICY=/usr/sbin/policy-rc.d
own_policy=
if [[ ! -e $POLICY ]]; then
  printf '#!/bin/sh\n# Left by kestrova scripts/setup.sh while it installs.\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
  $SUDO chmod 755 "$POLICY"
  own_policy=yes
fi
remove_policy() { [[ -z $own_policy ]] || $SUDO rm -f "$POLICY"; }
trap remove_policy EXIT

export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 15 "$log" >&2
  echo "setup: apt-get could not install the packages (above: its last words)" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"

# The services the packages brought, disabled and stopped ("--now" only
# where systemd runs; in a chroot systemctl works on the files alone).
if command -v systemctl >/dev/null; then
  for unit in "${SERVICES[@]}"; do
    [[ " ${was_enabled[*]} " == *" $unit "* ]] && continue
    systemctl cat "$unit" >/dev/null 2>&1 || [[ -e /lib/systemd/system/$unit ]] || continue
    if [[ -d /run/systemd/system ]]; then
      $SUDO systemctl disable --now --quiet "$unit" 2>/dev/null || true
    else
      $SUDO systemctl disable --quiet "$unit" 2>/dev/null || true
    fi
  done
fi
