#!/bin/bash
# Runs inside the Debian 12 that tests/system_install_check.sh made: with
# systemd booted ("boot") or, where booting was refused, in a chroot
# ("chroot", where nothing can run as a service). Writes a line for each
# check to /root/result ("ok ..." or "FAIL ..."), then "done", and powers
# the container off. Nothing of its own is named after the program, so that
# the purge's search for what is left finds only what the packages left.
MODE=${1:-boot}
RESULT=/root/result
DEBS=/root/debs
: >"$RESULT"
ok() { echo "ok $*" >>"$RESULT"; }
bad() { echo "FAIL $*" >>"$RESULT"; }
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
# Polls CONDITION... until it holds, for 30 s at most.
wait_for() {
  local _
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}
end() {
  echo done >>"$RESULT"
  [[ $MODE == boot ]] && systemctl poweroff --no-block
  exit 0
}
none_running() { ! pgrep -x kestrova-read >/dev/null; }
no_links() { [[ -z $(find /etc/systemd/system -name 'kestrova-read*' 2>/dev/null) ]]; }
main_pid() { systemctl show -P MainPID "$1"; }
# UNIT runs again, as another process than OLD_PID, from the program now
# installed (the same file, not a deleted one).
restarted_on_new_program() {
  local pid
  pid=$(main_pid "$1")
  [[ $pid != 0 && $pid != "$2" ]] && systemctl is-active -q "$1" || return 1
  [[ $(readlink "/proc/$pid/exe") == /usr/bin/kestrova-read ]] &&
    [[ $(stat -L -c %i "/proc/$pid/exe") == $(stat -c %i /usr/bin/kestrova-read) ]]
}
# How often the serial instance's journal has seen the simulated key (0
# before it has), read as root beside the running reader.
touches() {
  local n
  n=$(kestrova-read --journal /var/lib/kestrova/ttyKSIM0/journal.db --seen 2>/dev/null | awk '/^01-0000016b8e22/ {print $3}')
  echo "${n:-0}"
}
touches_above() { (($(touches) > $1)); }
left_over() {
  find / -xdev \( -path /proc -o -path /sys -o -path /root \) -prune -o -iname '*kestrova*' -print 2>/dev/null
}

echo "-- install" >>"$RESULT"
dpkg -i "$DEBS/read.deb" "$DEBS/tools.deb" >/root/dpkg.log 2>&1 || bad "dpkg -i: $(tail -n5 /root/dpkg.log)"
check "installing enables nothing" no_links
says_package_version() {
  [[ $(kestrova-read --version) == "kestrova-read $(dpkg-query -W -f='${Version}' kestrova-read)" ]]
}
# The previous release's packages, unless this build's under its number
# stand for them (then the program says this build's version).
if [[ ! -e $DEBS/repackaged ]]; then
  says_package_version || bad "kestrova-read --version is not the package's version"
fi
mkdir -p /srv/w1-bus
echo 'KESTROVA_OPTIONS="--w1 /srv/w1-bus"' >/etc/default/kestrova-read-bus

if [[ $MODE == boot ]]; then
  check "installing starts nothing" none_running
  # A simulated reader on a pseudo-terminal that the serial instance opens
  # as /dev/ttyKSIM0; its user is in dialout, the terminal root's: open it.
  systemd-run -q --unit=sim-reader kestrova-sim --link /dev/ttyKSIM0 --number 3 --interval 300 --repeat 01-0000016B8E22
  wait_for test -L /dev/ttyKSIM0 || bad "the simulated reader made no device"
  chmod 0666 "$(readlink -f /dev/ttyKSIM0)"
  systemctl enable -q --now kestrova-read@ttyKSIM0 kestrova-read-bus
  # Enabled but stopped: an upgrade must leave it so.
  systemctl enable -q kestrova-read@ttyKSIM1
  check "the serial instance runs" wait_for systemctl is-active -q kestrova-read@ttyKSIM0
  check "the bus unit runs" wait_for systemctl is-active -q kestrova-read-bus
  check "the serial instance keeps the keys it reads (read as root with --seen)" wait_for touches_above 0
  lock=/run/lock/LCK..$(readlink -f /dev/ttyKSIM0 | sed 's|^/dev/||; s|/|_|g')
  check "the port's lock file is 0644 under the unit's UMask=0077" test "$(stat -c %a "$lock" 2>&1)" = 644
  serial_pid=$(main_pid kestrova-read@ttyKSIM0)
  before=$(touches)
  bus_pid=$(main_pid kestrova-read-bus)
else
  systemctl enable -q kestrova-read@ttyKSIM0 kestrova-read-bus 2>/dev/null
  check "systemctl enable made the links" test -n "$(find /etc/systemd/system -name 'kestrova-read*')"
fi

echo "-- upgrade" >>"$RESULT"
# An options file the administrator edited, whose text the new package
# changed, is asked about: kept, as an unattended upgrade keeps it (this
# runs without a terminal to answer on).
dpkg -i --force-confdef --force-confold "$DEBS/read-next.deb" "$DEBS/tools-next.deb" >/root/dpkg.log 2>&1 ||
  bad "the upgrade: $(tail -n5 /root/dpkg.log)"
check "the upgrade's kestrova-read says the new package's version" says_package_version
if [[ $MODE == boot ]]; then
  check "the serial instance runs the new program" wait_for restarted_on_new_program kestrova-read@ttyKSIM0 "$serial_pid"
  check "the bus unit runs the new program" wait_for restarted_on_new_program kestrova-read-bus "$bus_pid"
  check "the stopped instance stays stopped" test "$(systemctl is-active kestrova-read@ttyKSIM1)" = inactive
  check "the new program reads keys into the same journal" wait_for touches_above "$before"
fi
check "the upgrade keeps the units enabled" test -n "$(find /etc/systemd/system -name 'kestrova-read-bus.service')"
check "the upgrade keeps the edited options" grep -q w1-bus /etc/default/kestrova-read-bus

echo "-- remove" >>"$RESULT"
# A reader announced to Home Assistant: the removal says it stays there.
echo 'KESTROVA_OPTIONS="--mqtt mqtt://127.0.0.1 --ha-discovery"' >>/etc/default/kestrova-read
dpkg -r kestrova-read >/root/dpkg.log 2>&1 || bad "dpkg -r: $(tail -n5 /root/dpkg.log)"
check "removing says that the Home Assistant devices stay, in one line" \
  test "$(grep -c 'stay in Home Assistant: withdraw each with kestrova-read' /root/dpkg.log)" = 1
check "removing leaves no link" no_links
if [[ $MODE == boot ]]; then
  check "removing leaves nothing running" wait_for none_running
  check "removing leaves no unit active" test -z "$(systemctl list-units --no-legend --state=active 'kestrova-read*')"
  systemctl stop sim-reader
fi

echo "-- purge" >>"$RESULT"
dpkg -P kestrova-read kestrova-tools >/root/dpkg.log 2>&1 || bad "dpkg -P: $(tail -n5 /root/dpkg.log)"
left=$(left_over | head -n5 | tr '\n' ' ')
if [[ -z $left ]]; then ok "purging leaves no file, link or state"; else bad "purging leaves $left"; fi
[[ $MODE == boot ]] && check "purging leaves no process" none_running
[[ $MODE == boot ]] && check "purging leaves no unit loaded" \
  test -z "$(systemctl list-units --all --no-legend 'kestrova-read*' | grep -v 'not-found')"
end
