#!/usr/bin/env bash
# Checks the Debian packages of one architecture in dist/ (scripts/package.sh
# built them): what each holds and depends on, the units, and that the
# packaged kestrova-read reads keys from a simulated reader on a
# pseudo-terminal (under qemu-user for arm64 and armhf). For this machine's
# own architecture, as root, it also installs them into this machine's
# root, enables a reader, upgrades past an edited options file and purges,
# and looks for anything left.
# Usage: package_check.sh DIST ARCH KESTROVA_SIM
set -u
DIST=$1
ARCH=$2
SIM=$3
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  stop_all
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"

deb() { ls "$DIST"/"$1"_*_"$ARCH".deb 2>/dev/null | head -n1; }
READ_DEB=$(deb kestrova-read)
TOOLS_DEB=$(deb kestrova-tools)
WINDOW_DEB=$(deb kestrova)
[[ -f $READ_DEB && -f $TOOLS_DEB ]] || { fail "no kestrova-read or kestrova-tools for $ARCH in $DIST"; finish; }
NATIVE=$(dpkg --print-architecture)
echo "-- $ARCH: contents and dependencies"
depends=$(dpkg-deb -f "$READ_DEB" Depends)
echo "kestrova-read Depends: $depends"
for lib in libmosquitto1 libsqlite3-0 libstdc++6; do
  [[ $depends == *"$lib"* ]] || fail "kestrova-read lacks $lib"
done
[[ $depends != *qt* && $depends != *libx11* && $depends != *libgl* ]] || fail "kestrova-read pulls a GUI library: $depends"
[[ $(dpkg-deb -f "$TOOLS_DEB" Depends) != *qt* ]] || fail "kestrova-tools pulls Qt"
dpkg-deb -c "$READ_DEB" >"$WORK/read.list"
dpkg-deb -c "$TOOLS_DEB" >"$WORK/tools.list"
[[ -f $WINDOW_DEB ]] && dpkg-deb -c "$WINDOW_DEB" >"$WORK/window.list"
for file in usr/bin/kestrova-read lib/systemd/system/kestrova-read@.service lib/systemd/system/kestrova-read-bus.service \
  etc/default/kestrova-read etc/default/kestrova-read-bus usr/share/doc/kestrova-read/README.md \
  usr/share/doc/kestrova-read/docs/service.md usr/share/doc/kestrova-read/copyright \
  usr/share/doc/kestrova-read/changelog.gz usr/share/man/man1/kestrova-read.1.gz usr/share/man/man5/kestrova-keys.5.gz \
  usr/share/man/man7/kestrova-mqtt.7.gz usr/share/man/man7/kestrova-journal.7.gz usr/share/man/man7/kestrova-door.7.gz \
  usr/share/man/man8/kestrova-read@.service.8.gz; do
  grep -q "\./$file\$" "$WORK/read.list" || fail "kestrova-read lacks $file"
done
grep -q './usr/bin/kestrova-sim$' "$WORK/tools.list" || fail "kestrova-tools lacks kestrova-sim"
grep -q './usr/share/man/man1/kestrova-sim.1.gz$' "$WORK/tools.list" || fail "kestrova-tools lacks kestrova-sim(1)"
[[ $(dpkg-deb -f "$READ_DEB" Recommends) == *ca-certificates* ]] || fail "kestrova-read does not recommend ca-certificates"
if [[ $ARCH == "$NATIVE" ]]; then
  [[ -f $WINDOW_DEB ]] || fail "no window package for $ARCH"
  for file in usr/bin/kestrova usr/share/applications/kestrova.desktop usr/share/icons/hicolor/32x32/apps/kestrova.png \
    usr/share/man/man1/kestrova.1.gz; do
    grep -q "\./$file\$" "$WORK/window.list" || fail "kestrova lacks $file"
  done
  [[ $(dpkg-deb -f "$WINDOW_DEB" Depends) == *libqt6widgets6* ]] || fail "the window does not depend on Qt's widgets"
fi
dpkg-deb -e "$READ_DEB" "$WORK/control"
for conffile in /etc/default/kestrova-read /etc/default/kestrova-read-bus; do
  grep -qx "$conffile" "$WORK/control/conffiles" || fail "$conffile is no conffile"
done
grep -q 'deb-systemd-helper' "$WORK/control/postinst" || fail "no unit handling in postinst"
grep -q 'deb-systemd-helper.*enable\|systemctl.*enable' "$WORK/control/postinst" &&
  grep -q 'kestrova-read@' <(grep -A3 'enable' "$WORK/control/postinst") && fail "installing enables a reader"

echo "-- $ARCH: the packaged kestrova-read reads keys, and says the packages' version"
dpkg-deb -x "$READ_DEB" "$WORK/root"
dpkg-deb -x "$TOOLS_DEB" "$WORK/root"
RUN=()
case $ARCH in
  "$NATIVE") ;;
  arm64) RUN=(qemu-aarch64-static -L /) ;;
  armhf) RUN=(qemu-arm-static -L /) ;;
esac
version=$(dpkg-deb -f "$READ_DEB" Version)
for deb in "$READ_DEB" "$TOOLS_DEB" $WINDOW_DEB; do
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$(basename "$deb") is not version $version"
done
[[ $("${RUN[@]}" "$WORK/root/usr/bin/kestrova-read" --version) == "kestrova-read $version" ]] ||
  fail "the packaged kestrova-read says $("${RUN[@]}" "$WORK/root/usr/bin/kestrova-read" --version), the package $version"
[[ $("${RUN[@]}" "$WORK/root/usr/bin/kestrova-sim" --version) == "kestrova-sim $version" ]] ||
  fail "the packaged kestrova-sim is not version $version"
zcat "$WORK/root/usr/share/man/man1/kestrova-read.1.gz" | grep -q "^\.TH .*\"Kestrova $version\"" ||
  fail "kestrova-read(1) is not of version $version"
if [[ $ARCH == armhf ]]; then
  # ARMv6 boards (a Raspberry Pi 1 or Zero on 32-bit Raspberry Pi OS) are
  # not served: Debian's armhf code and C library are ARMv7. Shown here on
  # an ARM1176, the Pi Zero's processor.
  (qemu-arm-static -cpu arm1176 -L / "$WORK/root/usr/bin/kestrova-read" --version >/dev/null 2>&1) 2>/dev/null
  status=$?
  echo "armhf on an ARMv6 processor (qemu-arm -cpu arm1176): exit status $status$( ((status == 132)) && echo ', Illegal instruction')"
  ((status == 132)) || fail "on an ARM1176 the armhf reader did not stop with an illegal instruction (status $status)"
fi
"$SIM" --link "$WORK/tty" --number 3 --interval 150 01-0000016B8E22 0C-000000A1B2C3 >"$WORK/sim.out" 2>/dev/null &
SIM_PID=$!
for _ in $(seq 100); do [[ -s $WORK/sim.out && -L $WORK/tty ]] && break; sleep 0.05; done
out=$(timeout 60 "${RUN[@]}" "$WORK/root/usr/bin/kestrova-read" --com1 "$WORK/tty" --count 2 2>"$WORK/err")
[[ $out == $'  3   DS1990    0000016B8E22    23\n  3   DS1996    000000A1B2C3    29' ]] ||
  fail "$ARCH lines: $out $(cat "$WORK/err")"
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null
"$SIM" --link "$WORK/tty" --number 3 --interval 150 01-0000016B8E22 >"$WORK/sim.out" 2>/dev/null &
SIM_PID=$!
for _ in $(seq 100); do [[ -s $WORK/sim.out && -L $WORK/tty ]] && break; sleep 0.05; done
out=$(TZ=UTC timeout 60 "${RUN[@]}" "$WORK/root/usr/bin/kestrova-read" --com1 "$WORK/tty" --count 1 --format json 2>"$WORK/err")
[[ $out == *'"event":"touch","port":"COM1"'*'"number":3,"family":"01","type":"DS1990","serial":"0000016B8E22","crc":"23","crc_ok":true,"w1":"01-0000016b8e22"'* ]] ||
  fail "$ARCH JSON: $out $(cat "$WORK/err")"

if [[ $ARCH != "$NATIVE" || $(id -u) -ne 0 ]]; then
  finish
  exit
fi
if dpkg-query -W -f='${Status}' kestrova-read kestrova 2>/dev/null | grep -q installed; then
  echo "Kestrova is installed here already: the install test leaves it be"
  finish
  exit
fi

echo "-- $ARCH: installed, a reader enabled, upgraded past an edited options file, purged"
dpkg -i "$READ_DEB" "$TOOLS_DEB" "$WINDOW_DEB" >"$WORK/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$WORK/dpkg.log")"
/usr/bin/kestrova-read --version | grep -q "^kestrova-read 1\." || fail "the installed kestrova-read does not run"
QT_QPA_PLATFORM=offscreen /usr/bin/kestrova --version | grep -q "^kestrova 1\." || fail "the installed window does not run"
# The instance names no device: it is enabled and verified, never started,
# and no test may open a real serial line.
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no /lib/systemd/system/kestrova-read@kestrova-check.service \
    /lib/systemd/system/kestrova-read-bus.service >"$WORK/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$WORK/verify.log")"
fi
[[ -z $(find /etc/systemd/system -name 'kestrova-read*' 2>/dev/null) ]] || fail "installing enabled a unit"
systemctl enable kestrova-read@kestrova-check.service >/dev/null 2>&1 || fail "systemctl enable"
[[ -n $(find /etc/systemd/system -name 'kestrova-read@kestrova-check.service' -type l) ]] || fail "no link from systemctl enable"
echo 'KESTROVA_OPTIONS="--hold 2000"  # edited' >/etc/default/kestrova-read
# The next build: the same package, a later version, a new options file.
dpkg-deb -R "$READ_DEB" "$WORK/next"
sed -i 's/^Version: .*/&+next/' "$WORK/next/DEBIAN/control"
echo '# the next version' >>"$WORK/next/etc/default/kestrova-read"
dpkg-deb -b "$WORK/next" "$WORK/next.deb" >/dev/null
dpkg -i --force-confdef --force-confold "$WORK/next.deb" >"$WORK/dpkg.log" 2>&1 || fail "the upgrade: $(cat "$WORK/dpkg.log")"
grep -q '# edited' /etc/default/kestrova-read || fail "the upgrade replaced the edited options"
dpkg --purge kestrova-read kestrova-tools kestrova >"$WORK/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$WORK/dpkg.log")"
left=$(find /etc/systemd /lib/systemd /usr/lib/systemd /etc/default /var/lib /usr/bin /usr/share/doc /usr/share/man \
  \( -name '*kestrova*' -o -name 'LCK..*kestrova*' \) 2>/dev/null)
[[ -z $left ]] || fail "left after the purge: $left"
dpkg -S kestrova >/dev/null 2>&1 && fail "dpkg still knows files of kestrova: $(dpkg -S kestrova 2>&1 | head -n3)"

finish
