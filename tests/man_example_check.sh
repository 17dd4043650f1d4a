#!/bin/sh
# Runs the EXAMPLE of talmo-show(1) as written, in a scratch directory instead of /tmp/bbs, with
# this build's programs first on PATH, and compares what the last command prints with the page
# (the year of the birth-date line is the day's).
# Usage: man_example_check.sh BIN_DIR SOURCE_DIR
set -eu
bin="$1"
page="$2/docs/man/talmo-show.1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
example="$(sed -n '/^\.SH EXAMPLE/,/^\.SH/p' "$page" | sed -n '/^\.nf/,/^\.fi/p' | sed '1d;$d')"
printf '%s\n' "$example" | sed -n 's/^\$ //p' | sed "s|/tmp/bbs|$scratch/bbs|g" >"$scratch/commands"
printf '%s\n' "$example" | grep -v '^\$ ' >"$scratch/expected"
[ -s "$scratch/commands" ] || { echo "man-example-check: no commands in the EXAMPLE" >&2; exit 1; }
status=0
(cd "$scratch" && PATH="$bin:$PATH" sh -e "$scratch/commands") >"$scratch/got" 2>&1 || status=$?
year="$(date +%Y)"
sed "s/as the door judges them in [0-9]*\./as the door judges them in $year./" "$scratch/expected" \
  >"$scratch/expected-now"
if ! diff -u "$scratch/expected-now" "$scratch/got"; then
  echo "man-example-check: the EXAMPLE of talmo-show(1) prints something else" >&2
  exit 1
fi
[ "$status" = 1 ] || { echo "man-example-check: exit status $status, the page says 1" >&2; exit 1; }
echo "man-example-check: talmo-show(1)'s EXAMPLE reproduces as written"
