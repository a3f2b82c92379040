#!/usr/bin/env bash
# Times tabload-cli of two revisions on the same files, in turns, in one run:
# embedded and (with TABLOAD_TEST_SYSDBA_PASSWORD) through the server on
# 127.0.0.1, with no refused line and with 1 % refused. Prints each side's best
# rows/s over the rounds and the ratio NEW/OLD (above 1: the new one is faster).
#
#   bench/compare_revisions.sh OLD_REV [NEW_REV] [LINES]   (defaults: HEAD, 200000)
#   TABLOAD_BENCH_ROUNDS=3 (default)
set -euo pipefail

old_rev=${1:?usage: compare_revisions.sh OLD_REV [NEW_REV] [LINES]}
new_rev=${2:-HEAD}
lines=${3:-200000}
rounds=${TABLOAD_BENCH_ROUNDS:-3}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
work=$(mktemp -d)
chmod 755 "$work"
# The server's own user creates the server's databases.
mkdir -m 1777 "$work/db"
cleanup() {
  git -C "$root" worktree remove --force "$work/old-src" 2>/dev/null || true
  git -C "$root" worktree remove --force "$work/new-src" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build_cli() {  # REV NAME
  git -C "$root" worktree add --detach "$work/$2-src" "$1" >/dev/null 2>&1
  cmake -S "$work/$2-src" -B "$work/$2-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTABLOAD_BUILD_BENCH=OFF >/dev/null
  cmake --build "$work/$2-build" --target tabload-cli >/dev/null
  echo "$work/$2-build/tabload/cli/tabload-cli"
}
old_cli=$(build_cli "$old_rev" old)
new_cli=$(build_cli "$new_rev" new)

# The six-column table of the import bench; every 100th line repeats the key
# before it in the refused file.
write_csv() {  # FILE EVERY (0: none refused)
  awk -v n="$lines" -v every="$2" 'BEGIN {
    for (i = 1; i <= n; i++) {
      key = (every > 0 && i % every == 0) ? i - 1 : i
      printf "%d,name %d,%d.25,2026-12-%02d 10:%02d:%02d,%d,%d.1234\n", key, i, i, i % 28 + 1, i % 60, i % 60, i % 30000, i
    }
  }' > "$1"
}
write_csv "$work/clean.csv" 0
write_csv "$work/refused.csv" 100

table_ddl='create table BENCH (ID integer primary key, NAME varchar(40), AMOUNT double precision,
  STAMP timestamp, SMALL smallint, PRICE numeric(18,4));'

fresh_database() {  # PATH [server]: creates the database, prints what --database takes
  rm -f "$1"
  if [ "${2:-}" = server ]; then
    printf "create database '127.0.0.1:%s' user 'SYSDBA' password '%s';\n%s\n" \
      "$1" "$TABLOAD_TEST_SYSDBA_PASSWORD" "$table_ddl" | isql-fb -q >/dev/null
  else
    printf "create database '%s' user 'SYSDBA';\n%s\n" "$1" "$table_ddl" | isql-fb -q >/dev/null
  fi
}

# Seconds one import takes, as a whole process.
time_import() {  # CLI KIND FILE
  local db="$work/db/bench.fdb" extra=()
  if [ "$2" = server ]; then
    fresh_database "$db" server
    extra=(--server 127.0.0.1)
    export ISC_PASSWORD=$TABLOAD_TEST_SYSDBA_PASSWORD
  else
    fresh_database "$db"
    export ISC_PASSWORD=unused  # embedded: not checked, but never asked for
  fi
  local start end
  start=$(date +%s.%N)
  ISC_USER=SYSDBA "$1" --database "$db" "${extra[@]}" --table BENCH --csv "$3" >/dev/null 2>&1 || [ $? -eq 3 ]
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

kinds=(embedded)
[ -n "${TABLOAD_TEST_SYSDBA_PASSWORD:-}" ] && kinds+=(server)
declare -A best
for _ in $(seq 1 "$rounds"); do
  for kind in "${kinds[@]}"; do
    for file in clean refused; do
      for side in old new; do
        cli=$old_cli; [ $side = new ] && cli=$new_cli
        t=$(time_import "$cli" "$kind" "$work/$file.csv")
        key="$kind $file $side"
        if [ -z "${best[$key]:-}" ] || [ "$(echo "$t < ${best[$key]}" | bc -l)" = 1 ]; then best[$key]=$t; fi
      done
    done
  done
done

echo "tabload-cli $old_rev (old) against $new_rev (new), $lines lines, best of $rounds rounds"
printf '%-10s %-8s %12s %12s %9s\n' kind lines "old rows/s" "new rows/s" new/old
for kind in "${kinds[@]}"; do
  for file in clean refused; do
    o=${best["$kind $file old"]}; n=${best["$kind $file new"]}
    printf '%-10s %-8s %12.0f %12.0f %9.3f\n' "$kind" "$file" "$(echo "$lines / $o" | bc -l)" \
      "$(echo "$lines / $n" | bc -l)" "$(echo "$o / $n" | bc -l)"
  done
done
