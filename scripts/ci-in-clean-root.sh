#!/usr/bin/env bash
# CI from zero: `CI=true bash .ci/run` in a fresh clone inside a clean
# Debian 12 root, as on a new machine that never saw Kestrova. The root is
# debootstrap's minbase with what a machine of the project's kind brings
# (the C++ tool chain and its tools, git, Python; MACHINE below; --bare for
# minbase and git alone); made once and kept in DIR/bookworm-ARCH, copied
# for each run. The clone is of REPO at REV (this checkout at its HEAD
# unless given: what is committed, as CI sees it). It runs in a chroot with
# /proc, /sys, /dev and /run of its own mounted, as root, with no standard
# input and a plain environment; the time and the result are printed and
# the log kept in DIR/run-TIME/ci.log. The CI's own tests need no more of
# the host: they boot their containers with systemd-nspawn and give
# qemu-user its loader themselves (no binfmt handler).
#
# Usage: bash scripts/ci-in-clean-root.sh [--bare] [--keep] [--fresh] [--command CMD] [REPO [REV]]
#   --bare     minbase and git only, not the machine's tools
#   --keep     keep the run's root (DIR/run-TIME/root) after it
#   --fresh    debootstrap the cached root anew
#   --command  run CMD in the clone instead of the CI (`bash scripts/setup.sh read`)
# Environment: CLEAN_ROOT_DIR (DIR; /var/tmp/kestrova-clean-root unless set).
# Needs root, debootstrap (scripts/setup.sh's test layer brings it) and the
# Debian archive this machine installs from.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIR=$(realpath -m "${CLEAN_ROOT_DIR:-/var/tmp/kestrova-clean-root}")
# Longer than CI's own limit, so that a hang ends all the same.
LIMIT=${CLEAN_ROOT_LIMIT:-10800}
# What a new machine of this kind has beside Debian's minimal system.
MACHINE=(git ca-certificates curl make g++ cmake googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-format clang-tidy cppcheck clangd bear gdb valgrind heaptrack python3)
BARE=(git ca-certificates)

bare= keep= fresh= command="CI=true bash .ci/run"
while (($#)); do
  case $1 in
    --bare) bare=yes ;;
    --keep) keep=yes ;;
    --fresh) fresh=yes ;;
    --command) command=${2:?--command takes a command}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ci-in-clean-root: no option $1 (--help)" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
REPO=${1:-$HERE}
REV=${2:-}
if [[ -z $REV ]]; then
  REV=$(git -C "$REPO" rev-parse HEAD 2>/dev/null) || { echo "ci-in-clean-root: $REPO is no git checkout: give REV" >&2; exit 2; }
fi

[[ $(id -u) -eq 0 ]] || { echo "ci-in-clean-root: debootstrap and chroot need root: run it as root (sudo)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "ci-in-clean-root: debootstrap is not installed (apt-get install debootstrap, or bash scripts/setup.sh)" >&2; exit 1; }

ARCH=$(dpkg --print-architecture)
# The archive this machine installs from (deb822 or one-line sources).
mirror=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n1 || true)
[[ -n $mirror ]] || mirror=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n1 || true)
[[ -n $mirror ]] || mirror=http://deb.debian.org/debian
security=${mirror%/debian}/debian-security
[[ $security == "$mirror" ]] && security=http://deb.debian.org/debian-security

packages=("${MACHINE[@]}")
[[ -n $bare ]] && packages=("${BARE[@]}")
mkdir -p "$DIR"
TREE=$DIR/bookworm-$ARCH${bare:+-bare}
STAMP="bookworm minbase $ARCH $mirror ${packages[*]}"
if [[ -n $fresh || ! -d $TREE || $(cat "$TREE.stamp" 2>/dev/null) != "$STAMP" ]]; then
  rm -rf --one-file-system "$TREE" "$TREE.new" "$TREE.stamp"
  echo "ci-in-clean-root: debootstrap, Debian 12 minbase and ${#packages[@]} packages from $mirror (kept in $TREE)"
  start=$(date +%s)
  # debootstrap makes the minimal system; apt-get inside it brings the rest
  # (debootstrap's own --include cannot order the configuring of so many).
  if ! timeout 1800 debootstrap --variant=minbase --include=ca-certificates bookworm "$TREE.new" "$mirror" \
    >"$DIR/debootstrap.log" 2>&1; then
    tail -n 5 "$DIR/debootstrap.log" >&2
    echo "ci-in-clean-root: debootstrap failed (above its last words; all in $DIR/debootstrap.log)" >&2
    rm -rf --one-file-system "$TREE.new"
    exit 1
  fi
  # The updates and the security archive, as a machine's sources have them.
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
    "$mirror" "$mirror" "$security" >"$TREE.new/etc/apt/sources.list"
  cp /etc/resolv.conf "$TREE.new/etc/resolv.conf" 2>/dev/null || true
  mount -t proc proc "$TREE.new/proc"
  installed=yes
  timeout 1800 chroot "$TREE.new" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    /bin/sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends ${packages[*]} && apt-get clean" \
    >>"$DIR/debootstrap.log" 2>&1 </dev/null || installed=
  umount -l "$TREE.new/proc"
  if [[ -z $installed ]]; then
    tail -n 5 "$DIR/debootstrap.log" >&2
    echo "ci-in-clean-root: the machine's packages could not be installed (above; all in $DIR/debootstrap.log)" >&2
    rm -rf --one-file-system "$TREE.new"
    exit 1
  fi
  mv "$TREE.new" "$TREE"
  echo "$STAMP" >"$TREE.stamp"
  echo "ci-in-clean-root: the root took $(($(date +%s) - start)) s"
fi

RUN=$DIR/run-$(date -u +%Y%m%dT%H%M%SZ)
ROOT=$RUN/root
LOG=$RUN/ci.log
mkdir -p "$RUN"
cp -a "$TREE" "$ROOT"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
echo "ci-in-clean-root" >"$ROOT/etc/hostname"

MOUNTED=()
mount_in() {  # mount_in TARGET mount-arguments...
  local target=$ROOT$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  MOUNTED=("$target" "${MOUNTED[@]}")
}
cleanup() {
  # What the run left going inside its root ends first, by its id (a
  # broker a failed test did not stop, say), then the mounts go.
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$ROOT" ]] && kill -KILL "$pid" 2>/dev/null
  done
  local m
  for m in "${MOUNTED[@]}"; do umount -R -l "$m" 2>/dev/null || true; done
  if [[ -z $keep && -d $ROOT ]]; then
    # Never through a mount that is still there: that is the host's.
    if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
      echo "ci-in-clean-root: something is still mounted under $ROOT: it is left there" >&2
    else
      rm -rf --one-file-system "$ROOT"
    fi
  fi
}
trap cleanup EXIT

echo "ci-in-clean-root: cloning $REPO at $REV into $ROOT/root/kestrova"
git clone -q --no-local --no-checkout "$REPO" "$ROOT/root/kestrova"
git -C "$ROOT/root/kestrova" checkout -q --detach "$REV"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --rbind /dev
mount --make-rslave "$ROOT/dev"
mount_in /run -t tmpfs -o mode=0755 tmpfs
# What a booted system makes in /run, for the ports' lock files and the rest.
mkdir -p "$ROOT/run/lock" && chmod 1777 "$ROOT/run/lock"

echo "ci-in-clean-root: running \`$command\` in $ROOT/root/kestrova ($(date -u +%H:%M:%S) UTC); the log: $LOG"
start=$(date +%s)
# The output goes to the log, and is shown from it while the run lasts: a
# program the run left going (a broker a failed test did not stop) holds
# the log open, not this script.
chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  timeout --kill-after=60 "$LIMIT" /bin/bash -c "cd /root/kestrova && $command" </dev/null >"$LOG" 2>&1 &
inside=$!
tail -n +1 -f --pid="$inside" "$LOG" &
shown=$!
status=0
wait "$inside" || status=$?
wait "$shown" 2>/dev/null || true
took=$(($(date +%s) - start))
result=passed
((status == 0)) || result="failed (exit $status)"
echo "ci-in-clean-root: \`$command\` $result in $((took / 60)) min $((took % 60)) s, on Debian 12 $ARCH${bare:+ (bare)}, $REV; the log: $LOG" |
  tee -a "$LOG"
exit "$status"
