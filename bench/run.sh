#!/usr/bin/env bash
# Prints one table of the door's figures: figure, ours, reference, ratio, goal.
set -euo pipefail
build="$1"
printf '%-34s %10s %10s %7s  %s\n' figure ours reference ratio goal
for b in "$build"/bench/*_bench; do
  if [ -x "$b" ]; then "$b" --table; fi
done

# Every system call of the drawing process per screen, counted by strace (the reader at the far
# end is a child and is not traced): the calls of N screens less those of none.
if command -v strace >/dev/null; then
  calls() {
    strace -qq -c -o /dev/stdout "$build/bench/output_bench" --screens "$1" |
      awk '$NF == "total" { print $4 }'
  }
  screens=2000
  base=$(calls 0)
  full=$(calls "$screens")
  awk -v b="$base" -v f="$full" -v n="$screens" \
    'BEGIN { printf "%-34s %10.3f %10.3f %7.2f  %s\n", "output: system calls per screen", (f - b) / n, 1, (f - b) / n, "a handful" }'
fi

"$build/bench/procbench" "$build/bin/talmo" "$build/bench/onebyte"
