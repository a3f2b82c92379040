#!/bin/sh
# Runs the stop row of the Windows CLI tests under Wine: it writes the arguments
# of a run whose delete will wait on a held row; this script starts tabload-cli.exe
# with them, sends it SIGINT (Wine hands it over as CTRL_C_EVENT) once the row says
# the delete waits, and hands back the exit code and standard error.
# Usage: stop_test.sh WINE TEST_PROGRAM TABLOAD_CLI_EXE
set -u
wine=$1
program=$2
cli=$3

dir=$(mktemp -d /tmp/tabload-cli-stop.XXXXXX)
trap 'rm -rf "$dir"' EXIT
TABLOAD_TEST_STOP_DIR="Z:$dir" "$wine" "$program" --gtest_filter='StopByCtrlC.*' &
test_pid=$!

wait_for() {
  i=0
  while [ ! -e "$1" ] && kill -0 "$test_pid" 2>/dev/null && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -e "$1" ]
}

if wait_for "$dir/args"; then
  # One argument a line; none holds a line break.
  set --
  while IFS= read -r arg; do set -- "$@" "$arg"; done < "$dir/args"
  ISC_PASSWORD=${TABLOAD_TEST_SYSDBA_PASSWORD:-} "$wine" "$cli" "$@" 2>"$dir/stderr.txt" &
  cli_pid=$!
  if wait_for "$dir/waiting"; then
    kill -INT "$cli_pid"
  fi
  # A run that the signal does not end would leave the row waiting on it.
  i=0
  while kill -0 "$cli_pid" 2>/dev/null && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  kill -KILL "$cli_pid" 2>/dev/null
  wait "$cli_pid"
  echo $? > "$dir/exit.tmp"
  mv "$dir/exit.tmp" "$dir/exit"
fi
wait "$test_pid"
