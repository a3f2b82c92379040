#!/bin/sh
# Runs a test program under Wine as an ordinary user: for root, Wine's files pass every
# permission check, so a read-only file never refuses what it refuses on Windows. As
# root the program runs as user nobody in a fresh Wine prefix of its own; where that
# cannot be, it runs as it is, and the rows that need it say why they skip.
# Usage: run_as_ordinary_user.sh WINE PROGRAM [ARGUMENT...]
set -u
wine=$1
program=$2
shift 2

[ "$(id -u)" -ne 0 ] && exec "$wine" "$program" "$@"

user=nobody
reason=""
if ! command -v runuser >/dev/null 2>&1; then
  reason="runuser is missing"
elif ! id "$user" >/dev/null 2>&1; then
  reason="there is no user $user"
elif ! runuser -u "$user" -- test -r "$program"; then
  reason="user $user cannot read $program"
fi
if [ -n "$reason" ]; then
  echo "not run as an ordinary user: $reason" >&2
  exec "$wine" "$program" "$@"
fi

home=$(mktemp -d)
chmod 0755 "$home"
chown "$user": "$home"
as_user() { runuser -u "$user" -- env HOME="$home" WINEPREFIX="$home/prefix" "$@"; }
cleanup() {
  as_user wineserver -k >/dev/null 2>&1
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
# No Mono or Gecko for a prefix that only runs tests.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
as_user "$wine" "$program" "$@"
status=$?
exit $status
