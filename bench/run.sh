#!/usr/bin/env bash
# Prints one table of the door's figures: figure, ours, reference, ratio, goal.
set -euo pipefail
build="$1"
printf '%-34s %10s %10s %7s  %s\n' figure ours reference ratio goal
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && "$b" --table
done
"$build/bench/procbench" "$build/bin/talmo" "$build/bench/onebyte"
