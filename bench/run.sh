#!/usr/bin/env bash
# Prints one table of the door's figures: figure, ours, reference, ratio, goal.
set -euo pipefail
build="$1"
printf '%-34s %10s %10s %7s  %s\n' figure ours reference ratio goal
for b in "$build"/bench/*_bench; do
  if [ -x "$b" ]; then "$b" --table; fi
done

# Every system call of the drawing process per screen, counted by strace (the reader at the far
# end is a child and is not traced): the calls of N screens less those of none. With the console's
# copy on standard output (to /dev/null) a screen costs one write on each side.
if command -v strace >/dev/null; then
  # The calls of one run of the drawing (its output, the console's copy, to /dev/null).
  calls() {
    local summary
    summary=$(mktemp)
    strace -qq -c -o "$summary" "$build/bench/output_bench" --screens "$@" </dev/null >/dev/null
    awk '$NF == "total" { print $4 }' "$summary"
    rm -f "$summary"
  }
  perScreen() {
    local screens=2000 base full
    base=$(calls 0 "$@")
    full=$(calls "$screens" "$@")
    awk -v b="$base" -v f="$full" -v n="$screens" 'BEGIN { printf "%.3f", (f - b) / n }'
  }
  caller=$(perScreen)
  both=$(perScreen --console)
  printf '%-34s %10.3f %10.3f %7.2f  %s\n' "output: system calls per screen" "$caller" 1 "$caller" "1"
  printf '%-34s %10.3f %10.3f %7.2f  %s\n' "output: the same, console to null" "$both" 2 \
    "$(awk -v c="$both" 'BEGIN { printf "%.2f", c / 2 }')" "2 (one a side)"
fi

"$build/bench/procbench" "$build/bin/talmo" "$build/bench/onebyte"
