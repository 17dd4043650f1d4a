#!/bin/sh
# `make help` names every target the Makefile declares, each once, on one line with its text.
# Usage: make_help_check.sh SOURCE_DIR
set -eu
source="$1"
help="$(make -s -C "$source" --no-print-directory help)"
targets="$(sed -n 's/^\.PHONY: *//p' "$source/Makefile")"
for target in $targets; do
  count="$(printf '%s\n' "$help" | grep -c "^  $target  *[^ ]")" || true
  [ "$count" = 1 ] || { echo "make-help-check: '$target' listed $count times" >&2; exit 1; }
done
[ "$(printf '%s\n' "$help" | wc -l)" = "$(echo $targets | wc -w)" ] ||
  { echo "make-help-check: the list has lines for no declared target" >&2; exit 1; }
echo "make-help-check: $(echo $targets | wc -w) targets, one line each"
