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
# copy on standard output sent to /dev/null, the door knows the copy goes nowhere and writes only
# the caller's side; the reference is a write on each side.
if command -v strace >/dev/null; then
  # The calls of one run of the drawing (its output, the console's copy, to /dev/null): all of
  # them ("total"), or those of the kinds named ("write|sendto": a socket link sends).
  calls() {
    local kind="$1" summary
    shift
    summary=$(mktemp)
    strace -qq -c -o "$summary" "$build/bench/output_bench" --screens "$@" </dev/null >/dev/null
    awk -v kind="^($kind)$" '$NF ~ kind { sum += $4 } END { print sum + 0 }' "$summary"
    rm -f "$summary"
  }
  perScreen() {
    local kind="$1" screens=2000 base full
    shift
    base=$(calls "$kind" 0 "$@")
    full=$(calls "$kind" "$screens" "$@")
    awk -v b="${base:-0}" -v f="${full:-0}" -v n="$screens" 'BEGIN { printf "%.3f", (f - b) / n }'
  }
  row() {
    awk -v figure="$1" -v ours="$2" -v reference="$3" -v goal="$4" \
      'BEGIN { printf "%-34s %10.3f %10.3f %7.2f  %s\n", figure, ours, reference, ours / reference, goal }'
  }
  row "output: system calls per screen" "$(perScreen total)" 1 "1"
  row "output: writes, console to null" "$(perScreen 'write|sendto' --console)" 2 "<= 2 (one a side)"
  row "output: calls, console to null" "$(perScreen total --console)" 2 "<= 2 (one a side)"
fi

"$build/bench/procbench" "$build/bin/talmo" "$build/bench/onebyte"
