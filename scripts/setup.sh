#!/usr/bin/env bash
# Installs, with apt-get, every Debian package needed to build, test and run
# Kestrova. Quiet, and only touches apt when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libgl-dev
  nlohmann-json3-dev libmosquitto-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  mosquitto mosquitto-clients owserver ow-shell openssl faketime
  clang libclang-rt-14-dev
  fonts-liberation
  xvfb xauth xdotool x11-utils imagemagick procps
  dpkg-dev file desktop-file-utils lintian go-md2man python3-jinja2 man-db
  debootstrap systemd-container
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
