#!/bin/sh
# tabload-setup.exe under Wine, in a fresh prefix of its own: a silent install puts the
# programs, the uninstaller, the Start-menu entries and the Add/Remove Programs entry in
# place, and the installed tabload-cli.exe runs; the uninstaller that entry names, run
# silently, takes them all away again, but keeps what the user put beside the programs
# (the client library) and so the folder that holds it.
# As root, it runs as user nobody: for root Wine passes every permission check.
# Usage: installer_test.sh WINE SETUP_EXE VERSION PUBLISHER PROGRAM.exe...
set -u
wine=$1
setup=$2
version=$3
publisher=$4
shift 4

if [ "$(id -u)" -eq 0 ] && [ -z "${TABLOAD_INSTALLER_TEST_USER:-}" ]; then
  user=nobody
  home=$(mktemp -d)
  chmod 0755 "$home"
  chown "$user": "$home"
  trap 'rm -rf "$home"' EXIT
  runuser -u "$user" -- env HOME="$home" TMPDIR="$home" TABLOAD_INSTALLER_TEST_USER=1 \
    sh "$0" "$wine" "$setup" "$version" "$publisher" "$@"
  exit $?
fi

WINEPREFIX=$(mktemp -d)/prefix
# English texts (the shortcuts' names), no Mono or Gecko, no debug output.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$(dirname "$WINEPREFIX")"' EXIT

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

folder="$WINEPREFIX/drive_c/Program Files/tabload"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/tabload"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tabload'

# reg_value NAME: the value's data in the 64-bit registry, empty when there is none.
reg_value() {
  "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

install() {
  "$wine" "$setup" /S
  status=$?
  [ "$status" -eq 0 ] || fail "tabload-setup.exe /S exited with $status"
}

# The uninstaller copies itself away to delete its own file and returns at once;
# the copy is done once Wine has no process left.
uninstall() {
  command=$(reg_value UninstallString)
  [ -n "$command" ] || { fail "no UninstallString to uninstall with"; return; }
  program=$(printf '%s' "$command" | sed 's/^"\(.*\)"$/\1/')
  "$wine" "$program" /S
  status=$?
  [ "$status" -eq 0 ] || fail "$command /S exited with $status"
  wineserver -w
}

echo "== silent install"
wineboot -i >/dev/null 2>&1
wineserver -w
install
for program in "$@" uninstall.exe; do
  [ -f "$folder/$program" ] || fail "$program is not in Program Files\\tabload"
done
[ -f "$start_menu/Uninstall tabload.lnk" ] || fail "no Start-menu entry for the uninstaller"
for program in "$@"; do
  if [ "$program" = tabload.exe ] && [ ! -f "$start_menu/CSV Import Tool.lnk" ]; then
    fail "no Start-menu entry for the wizard"
  fi
done
[ "$(reg_value DisplayName)" = tabload ] || fail "DisplayName is '$(reg_value DisplayName)'"
[ "$(reg_value DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(reg_value DisplayVersion)', not $version"
[ "$(reg_value Publisher)" = "$publisher" ] || fail "Publisher is '$(reg_value Publisher)', not '$publisher'"
[ "$(reg_value UninstallString)" = '"C:\Program Files\tabload\uninstall.exe"' ] ||
  fail "UninstallString is '$(reg_value UninstallString)'"
[ "$(reg_value InstallLocation)" = 'C:\Program Files\tabload' ] ||
  fail "InstallLocation is '$(reg_value InstallLocation)'"

echo "== the installed tabload-cli.exe"
# Run from elsewhere, with no client library anywhere: --version needs none.
output=$(cd / && "$wine" "$folder/tabload-cli.exe" --version | tr -d '\r')
[ "$output" = "tabload-cli $version" ] || fail "tabload-cli.exe --version printed '$output'"

echo "== silent uninstall"
uninstall
[ ! -e "$folder" ] || fail "Program Files\\tabload is still there: $(ls "$folder")"
[ ! -e "$start_menu" ] || fail "the Start-menu folder is still there: $(ls "$start_menu")"
"$wine" reg query "$key" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is still there"

echo "== uninstall beside the user's client library"
install
printf 'the user'"'"'s own client library\n' >"$folder/gds32.dll"
uninstall
for program in "$@" uninstall.exe; do
  [ ! -e "$folder/$program" ] || fail "$program is still there beside the user's gds32.dll"
done
[ -f "$folder/gds32.dll" ] || fail "the user's gds32.dll was removed"
"$wine" reg query "$key" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is still there"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "all passed"
