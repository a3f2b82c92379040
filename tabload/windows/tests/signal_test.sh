#!/bin/sh
# Runs the signal row of the client library tests under Wine and sends the program
# SIGTERM once it says it is ready; the program's exit status is the test's.
# Usage: signal_test.sh WINE PROGRAM
set -u
wine=$1
program=$2

ready=$(mktemp -u /tmp/tabload-signal-ready.XXXXXX)
trap 'rm -f "$ready"' EXIT
TABLOAD_TEST_SIGNAL_READY_FILE="Z:$ready" "$wine" "$program" \
    --gtest_filter='*TerminationSignal*' &
pid=$!
# The program skips without a server and then never gets ready.
i=0
while [ ! -e "$ready" ] && kill -0 "$pid" 2>/dev/null && [ $i -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
[ -e "$ready" ] && kill -TERM "$pid"
wait "$pid"
