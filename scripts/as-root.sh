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
