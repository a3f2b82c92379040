#!/bin/sh
# Runs the Shift_JIS rows of the Windows CLI tests under Wine with the ANSI code
# page 932: LC_ALL=ja_JP.UTF-8 with the locale that scripts/wine-prefix compiled
# (TABLOAD_TEST_LOCPATH); the programs the rows start inherit it. Without that
# locale the rows skip and say why. With LINUX_CLI, the row that compares with
# Linux writes the arguments of a run of it; this script runs it (a Linux program
# started from Wine is not waited for) and hands back its exit code.
# Usage: japanese_locale_test.sh WINE TEST_PROGRAM [LINUX_CLI]
set -u
wine=$1
program=$2
linux_cli=${3:-}

dir=$(mktemp -d /tmp/tabload-cli-linux-run.XXXXXX)
trap 'rm -rf "$dir"' EXIT
[ -n "$linux_cli" ] && export TABLOAD_TEST_LINUX_RUN_DIR="Z:$dir"
if [ -n "${TABLOAD_TEST_LOCPATH:-}" ]; then
  export LC_ALL=ja_JP.UTF-8 LOCPATH=$TABLOAD_TEST_LOCPATH
fi
"$wine" "$program" --gtest_filter='ShiftJisTest.*' &
test_pid=$!

if [ -n "$linux_cli" ]; then
  i=0
  while [ ! -e "$dir/args" ] && kill -0 "$test_pid" 2>/dev/null && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  if [ -e "$dir/args" ]; then
    set --
    while IFS= read -r arg; do set -- "$@" "$arg"; done < "$dir/args"
    ISC_PASSWORD=${TABLOAD_TEST_SYSDBA_PASSWORD:-} "$linux_cli" "$@" 2>"$dir/stderr.txt"
    echo $? > "$dir/exit.tmp"
    mv "$dir/exit.tmp" "$dir/exit"
  fi
fi
wait "$test_pid"
