# Sourced by the scripts that install packages: SUDO is empty for root and
# "sudo" for a user who has it. as_root_or_say CMD stops the script, saying
# in one line what to run as root, where neither is at hand.
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null && SUDO="sudo"
fi

as_root_or_say() {
  if [[ $(id -u) -ne 0 && -z $SUDO ]]; then
    echo "${0##*/}: needs packages, and this is no root and has no sudo: run as root: $1" >&2
    exit 1
  fi
}

# apt-get ARGS... as root (not interactive), waiting for the package lock while another apt
# job holds it (unattended upgrades and PackageKit often do just after a
# boot), up to KESTROVA_APT_LOCK_WAIT seconds (300) in all, said in one line
# when it waits. dpkg's lock apt waits for itself (DPkg::Lock::Timeout);
# the lists' and the archives' locks, which that option does not cover
# (apt-get update), by trying again while apt says the lock is held. The
# line goes to the script's own standard error, whatever the call's output
# is sent to.
exec {KESTROVA_SAY_FD}>&2
apt_get() {
  local wait=${KESTROVA_APT_LOCK_WAIT:-300} err status said=
  local deadline=$((SECONDS + wait))
  err=$(mktemp)
  while :; do
    status=0
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait" "$@" 2>"$err" || status=$?
    if ((status != 0)) && ((SECONDS < deadline)) && grep -qiE 'could not get lock|unable to lock|unable to acquire' "$err"; then
      if [[ -z $said ]]; then
        echo "${0##*/}: another apt job holds the package lock: waiting for it (at most $wait s)" >&"$KESTROVA_SAY_FD"
        said=yes
      fi
      sleep 2
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$status"
  done
}
