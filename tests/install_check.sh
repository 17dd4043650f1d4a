#!/bin/sh
# Installs this build into a scratch prefix and checks what a SysOp finds there: every link of
# the installed README reaches an installed file, and the guide is there as TALMO.DOC too, the
# name the door's fatal error banner gives.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR
set -eu
build="$1"
source="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
doc="$prefix/share/doc/talmo"
links="$(grep -o '](\([^)]*\))' "$doc/README.md" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://' || true)"
[ -n "$links" ] || { echo "install-check: the installed README has no links" >&2; exit 1; }
for link in $links; do
  [ -f "$doc/$link" ] || { echo "install-check: README links $link, not installed" >&2; exit 1; }
done
cmp "$doc/TALMO.DOC" "$source/docs/sysop-guide.md" ||
  { echo "install-check: TALMO.DOC is not the guide" >&2; exit 1; }
grep -q "MIT" "$doc/copyright" || { echo "install-check: copyright names no MIT licence" >&2; exit 1; }
echo "install-check: $(echo "$links" | wc -l) README links reach installed files; TALMO.DOC is the guide"
