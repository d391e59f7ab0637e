#!/usr/bin/env bash
# The packages in a minimal Debian 12 booted under systemd, as a user's
# machine has them: debootstrap (minbase, from the Debian archive this
# machine uses) makes the tree once and caches it; each run boots a copy
# with systemd-nspawn -b (no network) and, inside, installs the previous
# release's kestrova-read and kestrova-tools (support/earlier_packages.sh
# builds them once from that release's commit), runs a serial instance on a
# simulated reader's pseudo-terminal and the bus unit, upgrades to these
# packages (both restarted on the new program, a stopped instance left
# stopped), removes (nothing running, no link) and purges (nothing left):
# see support/system_install_inside.sh. Where the machine refuses to boot a
# container, it says so and runs what it can in a chroot.
# Usage: system_install_check.sh DIST CACHE_DIR
set -u
DIST=$1
CACHE=$2
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
trap stop_all EXIT
INSIDE=$(dirname "${BASH_SOURCE[0]}")/support/system_install_inside.sh
ARCH=$(dpkg --print-architecture)
INCLUDE=systemd,systemd-sysv,dbus,procps,libmosquitto1,libsqlite3-0,ca-certificates

if [[ $(id -u) -ne 0 ]]; then
  echo "not root: no Debian 12 to install into (debootstrap and systemd-nspawn need root)"
  finish
  exit
fi
READ_DEB=$(ls "$DIST"/kestrova-read_*_"$ARCH".deb 2>/dev/null | head -n1)
TOOLS_DEB=$(ls "$DIST"/kestrova-tools_*_"$ARCH".deb 2>/dev/null | head -n1)
[[ -f $READ_DEB && -f $TOOLS_DEB ]] || { fail "no kestrova-read or kestrova-tools for $ARCH in $DIST"; finish; }
for tool in debootstrap systemd-nspawn; do
  command -v "$tool" >/dev/null || { fail "$tool is not installed (scripts/setup.sh installs it)"; finish; }
done

mkdir -p "$CACHE"
WORK=$(mktemp -d "$CACHE/run.XXXXXX")
NSPAWN_PID=
MOUNTED=()
cleanup() {
  [[ -n $NSPAWN_PID ]] && kill "$NSPAWN_PID" 2>/dev/null && wait "$NSPAWN_PID" 2>/dev/null
  local m
  for m in "${MOUNTED[@]}"; do umount -l "$m" 2>/dev/null; done
  stop_all
}
trap cleanup EXIT

# The archive this machine installs from (deb822 or one-line sources).
mirror=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n1)
[[ -n $mirror ]] || mirror=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n1)
[[ -n $mirror ]] || mirror=http://deb.debian.org/debian
TREE=$CACHE/bookworm-$ARCH
STAMP="bookworm minbase $ARCH $mirror $INCLUDE"
if [[ ! -d $TREE || $(cat "$TREE.stamp" 2>/dev/null) != "$STAMP" ]]; then
  rm -rf "$TREE" "$TREE.new" "$TREE.stamp"
  echo "-- debootstrap: a minimal Debian 12 from $mirror (cached in $TREE)"
  start=$(date +%s)
  if ! timeout 1500 debootstrap --variant=minbase --include="$INCLUDE" bookworm "$TREE.new" "$mirror" \
    >"$CACHE/debootstrap.log" 2>&1; then
    fail "debootstrap: $(tail -n5 "$CACHE/debootstrap.log")"
    rm -rf "$TREE.new"
    finish
  fi
  mv "$TREE.new" "$TREE"
  echo "$STAMP" >"$TREE.stamp"
  echo "debootstrap took $(($(date +%s) - start)) s"
fi

# The previous release's packages, for the upgrade from it.
mapfile -t EARLIER < <(bash "$(dirname "${BASH_SOURCE[0]}")/support/earlier_packages.sh" \
  "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)" "$ARCH" "$CACHE" "$READ_DEB" "$TOOLS_DEB")
if [[ ${#EARLIER[@]} -ne 3 || ! -f ${EARLIER[0]} || ! -f ${EARLIER[1]} ]]; then
  fail "no packages of the previous release to upgrade from"
  finish
fi
echo "-- the upgrade: $(dpkg-deb -f "${EARLIER[0]}" Version) to $(dpkg-deb -f "$READ_DEB" Version)"

start=$(date +%s)
ROOT=$WORK/root
cp -a "$TREE" "$ROOT"
mkdir -p "$ROOT/root/debs"
# The release before this one, installed first; these packages upgrade it.
cp "${EARLIER[0]}" "$ROOT/root/debs/read.deb"
cp "${EARLIER[1]}" "$ROOT/root/debs/tools.deb"
cp "$READ_DEB" "$ROOT/root/debs/read-next.deb"
cp "$TOOLS_DEB" "$ROOT/root/debs/tools-next.deb"
# Made of this build's programs, they say this build's version.
[[ ${EARLIER[2]} == repackaged ]] && touch "$ROOT/root/debs/repackaged"
cp "$INSIDE" "$ROOT/root/inside.sh"
# The check runs as a service of the booted system, once it is up.
cat >"$ROOT/etc/systemd/system/pkgcheck.service" <<'UNIT'
[Unit]
Description=The packages' install, upgrade, removal and purge
After=basic.target
[Service]
Type=oneshot
ExecStart=/bin/bash /root/inside.sh boot
StandardOutput=journal+console
UNIT
ln -s ../pkgcheck.service "$ROOT/etc/systemd/system/multi-user.target.wants/pkgcheck.service"
echo "container" >"$ROOT/etc/hostname"

echo "-- booting it with systemd-nspawn"
# The host need not run systemd nor D-Bus (a CI machine or a container may
# not): the container stays in this process's own cgroup (--keep-unit) and
# registers with no machine manager.
timeout 600 systemd-nspawn -q -D "$ROOT" -b --private-network --register=no --keep-unit --console=pipe \
  --machine="pkgcheck$$" </dev/null >"$WORK/boot.log" 2>&1 &
NSPAWN_PID=$!
wait "$NSPAWN_PID"
status=$?
NSPAWN_PID=
if grep -qx done "$ROOT/root/result" 2>/dev/null; then
  mode="booted under systemd"
else
  echo "systemd-nspawn -b did not run the check here (exit $status): $(grep -v '^$' "$WORK/boot.log" | tail -n5)"
  if [[ -s $ROOT/root/result ]]; then
    fail "the check stopped midway: $(tail -n3 "$ROOT/root/result")"
    finish
  fi
  echo "booting is refused on this machine: what can run without systemd runs in a chroot"
  rm -f "$ROOT/etc/systemd/system/multi-user.target.wants/pkgcheck.service" "$ROOT/etc/systemd/system/pkgcheck.service"
  mount -t proc proc "$ROOT/proc" && MOUNTED+=("$ROOT/proc")
  timeout 300 chroot "$ROOT" /bin/bash /root/inside.sh chroot >"$WORK/chroot.log" 2>&1
  mode="in a chroot, without systemd"
fi
while read -r line; do
  case $line in
    ok\ *) echo "$line" ;;
    FAIL\ *) fail "${line#FAIL }" ;;
    --*) echo "$line" ;;
  esac
done <"$ROOT/root/result"
grep -qx done "$ROOT/root/result" || fail "the check did not finish: $(tail -n5 "$WORK/boot.log")"
echo "the packages $mode: $(($(date +%s) - start)) s"
finish
