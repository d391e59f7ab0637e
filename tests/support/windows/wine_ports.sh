# Keeps a Wine prefix's COM ports away from this machine's serial devices.
# Sourced by scripts/windows.sh; every function takes the prefix from
# WINEPREFIX.
#
# Wine links dosdevices/comN to /dev/ttyS(N-1) (and to /dev/ttyUSB*,
# /dev/ttyACM* after them) whenever its mount manager starts, unless
# HKLM\Software\Wine\Ports names the port: an empty value there means no
# device at all. One of our programs opening COM1 would otherwise write to
# the console port. So the prefix is given an empty value for every port
# before Wine first starts in it, the links are checked after, and a test
# links only the ports it needs, to pseudo-terminals of its own.

WINE_PORTS_MAX=256

# Writes the empty port values into the prefix's machine registry before
# the first start (Wine merges its defaults into an existing file), or adds
# them to a registry that lacks them. Wine must not run in the prefix now:
# it rewrites the file when it stops.
wine_ports_seed() {
  local reg=$WINEPREFIX/system.reg devices=$WINEPREFIX/dosdevices
  if [[ ! -d $devices ]]; then
    # The drives Wine makes with a new prefix, which it makes only when it
    # makes this folder.
    mkdir -p "$devices" "$WINEPREFIX/drive_c"
    ln -s ../drive_c "$devices/c:"
    ln -s / "$devices/z:"
  fi
  local last=$devices/com$WINE_PORTS_MAX
  [[ -L $last ]] && rm -f "$last"
  mkdir -p "$last"
  if [[ -f $reg ]] && grep -q '^\[Software\\\\Wine\\\\Ports\]' "$reg" &&
     grep -q "^\"COM$WINE_PORTS_MAX\"=\"\"" "$reg"; then
    return 0
  fi
  if [[ -f $reg ]]; then
    # An older section would stand beside ours: take it out first.
    awk '/^\[/{skip=($0 ~ /^\[Software\\\\Wine\\\\Ports\]/)} !skip' "$reg" >"$reg.new"
    mv "$reg.new" "$reg"
  else
    printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n' >"$reg"
  fi
  {
    printf '\n[Software\\\\Wine\\\\Ports] 1700000000\n'
    local n
    for ((n = 1; n <= WINE_PORTS_MAX; n++)); do printf '"COM%d"=""\n' "$n"; done
  } >>"$reg"
}

# Fails (and says which) when a COM or AUX link of the prefix names one of
# this machine's serial devices, or a port value of its registry does.
wine_ports_check() {
  local bad=0 link target
  for link in "$WINEPREFIX"/dosdevices/*; do
    [[ -L $link ]] || continue
    case ${link##*/} in [Cc][Oo][Mm]* | [Aa][Uu][Xx]*) ;; *) continue ;; esac
    target=$(readlink "$link")
    if [[ $target =~ ^/dev/tty(S|USB|ACM) ]]; then
      echo "windows: $link names the serial device $target" >&2
      bad=1
    fi
  done
  if [[ -f $WINEPREFIX/system.reg ]] &&
     awk '/^\[/{in_ports=($0 ~ /^\[Software\\\\Wine\\\\Ports\]/)} in_ports' "$WINEPREFIX/system.reg" |
     grep -E '=".*/dev/tty(S|USB|ACM)' >&2; then
    echo "windows: the prefix's registry names a serial device" >&2
    bad=1
  fi
  return $bad
}

# Links COMn to a test's own pseudo-terminal (nothing else is taken).
wine_ports_map() {
  local n=$1 target=$2
  if [[ ! $target =~ ^/dev/pts/[0-9]+$ ]]; then
    echo "windows: COM$n may only be linked to a pseudo-terminal, not $target" >&2
    return 1
  fi
  ln -sfn "$target" "$WINEPREFIX/dosdevices/com$n"
}

# Takes a test's link away again.
wine_ports_unmap() {
  rm -f "$WINEPREFIX/dosdevices/com$1"
}
