#!/bin/sh
# Runs the stop rows of the Windows CLI tests under Wine. Each row writes the
# arguments of a run of tabload-cli.exe and how many times to stop it; this
# script starts the run, sends it SIGINT (Wine hands it over as CTRL_C_EVENT) that
# many times, half a second apart, once the row says the run is where it should
# be stopped, and hands back the exit code and standard error.
# Usage: stop_test.sh WINE TEST_PROGRAM TABLOAD_CLI_EXE
set -u
wine=$1
program=$2
cli=$3

dir=$(mktemp -d /tmp/tabload-cli-stop.XXXXXX)
trap 'rm -rf "$dir"' EXIT
TABLOAD_TEST_STOP_DIR="Z:$dir" "$wine" "$program" --gtest_filter='StopByCtrlC.*' &
test_pid=$!

# Waits up to a minute for a file while the test program runs.
wait_for() {
  i=0
  while [ ! -e "$1" ] && kill -0 "$test_pid" 2>/dev/null && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -e "$1" ]
}

while wait_for "$dir/args"; do
  # One argument a line; none holds a line break.
  set --
  while IFS= read -r arg; do set -- "$@" "$arg"; done < "$dir/args"
  rm -f "$dir/args"
  ISC_PASSWORD=${TABLOAD_TEST_SYSDBA_PASSWORD:-} "$wine" "$cli" "$@" 2>"$dir/stderr.txt" &
  cli_pid=$!
  if wait_for "$dir/ready"; then
    rm -f "$dir/ready"
    n=$(cat "$dir/signals")
    while [ "$n" -gt 0 ]; do
      kill -INT "$cli_pid" 2>/dev/null
      n=$((n - 1))
      [ "$n" -gt 0 ] && sleep 0.5
    done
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
done
wait "$test_pid"
