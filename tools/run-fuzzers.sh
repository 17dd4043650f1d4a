#!/usr/bin/env bash
# Runs every fuzz target for a number of seconds on a copy of its seed corpus and prints totals.
# Usage: run-fuzzers.sh BIN_DIR CORPUS_DIR SECONDS
set -uo pipefail
bin="$1" corpus="$2" seconds="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
printf '%-12s %12s %8s\n' target executions crashes
for target in "$bin"/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  mkdir -p "$work/$name"
  [ -d "$corpus/$name" ] && cp -r "$corpus/$name/." "$work/$name/"
  log="$work/$name.log"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$name-" \
    "$work/$name" >"$log" 2>&1
  rc=$?
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
  crashes=0
  if [ $rc -ne 0 ]; then
    crashes=1
    status=1
    tail -n 30 "$log"
    ls "$work/$name-"* 2>/dev/null
  fi
  printf '%-12s %12s %8s\n' "$name" "${execs:-0}" "$crashes"
done
exit $status
