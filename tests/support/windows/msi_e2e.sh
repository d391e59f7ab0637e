#!/usr/bin/env bash
# The installer under Wine's msiexec: installed, upgraded by a later
# version (the older one taken away, one Kestrova listed), uninstalled
# (the programs gone, a journal left where it was); with the service:
# options that would be refused fail the install, which leaves nothing;
# given, the service is installed with them (not started); running
# against kestrova-sim on COM1, it is stopped by the upgrade, removed and
# installed again with the options kept; the uninstall removes it and
# leaves its journal. Run by scripts/windows.sh, in its prefix.
# Usage: msi_e2e.sh FIRST.msi LATER.msi LATER_VERSION KESTROVA_SIM KESTROVA_READ_EXE
set -u
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/wine_e2e.sh"
FIRST=$1
LATER=$2
LATER_VERSION=$3
SIM=$4
READ=$5
DIR="$WINEPREFIX/drive_c/Program Files/Kestrova"
SERVICE_KEY='HKLM\System\CurrentControlSet\Services\kestrova-read'

# After a failure, nothing of the installer's is left for the next run.
own_cleanup() {
  ((failures == 0)) && return
  timeout 60 wine net stop kestrova-read >/dev/null 2>&1
  for msi in "$LATER" "$FIRST"; do timeout 120 wine msiexec /x "$msi" /qn >/dev/null 2>&1; done
  timeout 60 wine sc delete kestrova-read >/dev/null 2>&1
  rm -rf "$DIR" "$WINEPREFIX/drive_c/ProgramData/Kestrova"
}

# The DisplayVersion of every Kestrova in the list of installed programs.
listed() {
  timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/DisplayName/ && /Kestrova/ {k=1} /^HKEY/ {k=0} k && /DisplayVersion/ {print $NF}'
}

# The service's command line as the Service Control Manager keeps it
# (Wine's sc has no qc), empty when there is no service kestrova-read.
service_command() {
  timeout 60 wine reg query "$SERVICE_KEY" /v ImagePath 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ImagePath *REG_[A-Z_]* *//p'
}

# The state `sc query` gives the service, empty when there is none.
service_state() {
  timeout 60 wine sc query kestrova-read 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'
}

echo "-- installed"
timeout 120 wine msiexec /i "$FIRST" /qn || fail "msiexec /i $FIRST: $?"
for file in kestrova-read.exe LICENSE.txt THIRD-PARTY.txt README.txt; do
  [[ -f $DIR/$file ]] || fail "no $file in Program Files: $(ls "$DIR" 2>&1)"
done
# The window opens its help page from its own folder.
if [[ -f $DIR/kestrova.exe ]]; then
  cmp -s "$DIR/KestrovaDemo.html" "$HERE/../../../ui/help/KestrovaDemo.html" ||
    fail "no help page beside the installed window: $(ls "$DIR" 2>&1)"
fi
out=$(timeout 60 wine "C:\\Program Files\\Kestrova\\kestrova-read.exe" --version 2>&1 | tr -d '\r')
[[ $out == "kestrova-read "* ]] || fail "the installed program: $out"
[[ $(listed | wc -l) -eq 1 ]] || fail "installed Kestrovas: $(listed)"
[[ -z $(service_command) ]] || fail "a service without KESTROVA_SERVICE_ARGS: $(service_command)"

echo "-- upgraded"
timeout 120 wine msiexec /i "$LATER" /qn || fail "msiexec /i $LATER: $?"
[[ $(listed) == "$LATER_VERSION" ]] || fail "after the upgrade: $(listed)"
[[ -f $DIR/kestrova-read.exe ]] || fail "the upgrade took the program away"

echo "-- uninstalled, the journal left"
echo journal >"$DIR/keys.db"
timeout 120 wine msiexec /x "$LATER" /qn || fail "msiexec /x: $?"
[[ -z $(listed) ]] || fail "still listed: $(listed)"
[[ $(ls "$DIR" 2>&1) == keys.db ]] || fail "left in Program Files: $(ls "$DIR" 2>&1)"
rm -rf "$DIR"

echo "-- the service's options refused: the install fails and leaves nothing"
timeout 120 wine msiexec /i "$FIRST" /qn KESTROVA_SERVICE_ARGS="--speed 7" && fail "installed with --speed 7"
[[ -z $(listed) && ! -e $DIR/kestrova-read.exe ]] || fail "a failed install left: $(listed) $(ls "$DIR" 2>&1)"
[[ -z $(service_command) ]] || fail "a service for refused options: $(service_command)"

echo "-- with the service: installed; running, stopped and installed again by the upgrade; removed by the uninstall, its journal left"
# As an administrator's command prompt takes it, through cmd (Wine would
# quote an argument given from here in its own way). A path with a space
# would be quoted with doubled quotes inside the value, which Wine's
# msiexec drops (Windows' keeps one): the journal's path has none.
OPTIONS='--com1 COM1 --journal C:\ProgramData\Kestrova\keys.db'
JOURNAL=$WINEPREFIX/drive_c/ProgramData/Kestrova
rm -rf "$JOURNAL"  # the install makes the journal's folder
printf 'msiexec /i "%s" /qn KESTROVA_SERVICE_ARGS="%s"\r\n' "$(windows_path "$FIRST")" "$OPTIONS" >"$WORK/install.cmd"
timeout 120 wine cmd /c "$(windows_path "$WORK/install.cmd")" >/dev/null || fail "msiexec /i $FIRST with the service: $?"
WANT="\"C:\\Program Files\\Kestrova\\kestrova-read.exe\" --service kestrova-read $OPTIONS"
[[ $(service_command) == "$WANT" ]] || fail "the service's command: $(service_command), not $WANT"
[[ $(service_state) == STOPPED ]] || fail "the service after the install: $(service_state)"
# Running, a key in its journal, when the upgrade comes: stopped (the
# program can be replaced), removed and installed again, not started.
[[ -d $JOURNAL ]] || fail "the install made no folder for the service's journal"
seen() {
  timeout 60 wine "$READ" --journal 'C:\ProgramData\Kestrova\keys.db' --seen --format csv 2>/dev/null | tr -d '\r'
}
start_sim --number 3 --interval 300 --repeat 01-0000016B8E22
timeout 60 wine net start kestrova-read >/dev/null 2>&1 || fail "net start kestrova-read failed"
for _ in $(seq 100); do
  seen | grep -q '^01-0000016b8e22,DS1990,' && break
  sleep 0.3
done
[[ $(service_state) == RUNNING ]] || fail "the installed service does not run: $(service_state)"
timeout 120 wine msiexec /i "$LATER" /qn || fail "msiexec /i $LATER: $?"
[[ $(listed) == "$LATER_VERSION" ]] || fail "after the upgrade: $(listed)"
[[ $(service_command) == "$WANT" ]] || fail "the service after the upgrade: $(service_command), not $WANT"
[[ $(service_state) == STOPPED ]] || fail "the service after the upgrade: $(service_state)"
kept=$(seen)
grep -q '^01-0000016b8e22,DS1990,' <<<"$kept" || fail "the service's journal: $kept"
timeout 120 wine msiexec /x "$LATER" /qn || fail "msiexec /x with the service: $?"
[[ -z $(listed) ]] || fail "still listed: $(listed)"
[[ -z $(service_command) && -z $(service_state) ]] || fail "the service after the uninstall: $(service_command) $(service_state)"
[[ $(seen) == "$kept" ]] || fail "the service's journal changed with the uninstall: $(seen)"
[[ ! -e $DIR ]] || fail "left in Program Files: $(ls "$DIR" 2>&1)"
rm -rf "$JOURNAL"
finish
