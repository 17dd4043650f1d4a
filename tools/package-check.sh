#!/usr/bin/env bash
# Installs the freshly built .deb, checks that the programs, their manual pages and the
# documentation are in place and that the programs run, and removes the package again.
# Usage: package-check.sh BUILD_DIR
set -euo pipefail
build="$1"
top="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(ls -t "$build"/talmo_*.deb | head -n 1)"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
if dpkg-query -W -f='${Status}' talmo 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check: a talmo package is already installed here; not touching it" >&2
  exit 1
fi
trap '$SUDO dpkg -r talmo >/dev/null 2>&1 || true' EXIT
$SUDO dpkg -i "$deb" >/dev/null
/usr/bin/talmo --version
/usr/bin/talmocfg --version
/usr/bin/talmo-show --help >/dev/null
for page in "$top"/docs/man/*.1; do
  name="$(basename "$page")"
  test -f "/usr/share/man/man1/$name.gz" -o -f "/usr/share/man/man1/$name" ||
    { echo "package-check: manual page $name is missing" >&2; exit 1; }
done
for doc in "$top"/README.md "$top"/docs/*.md; do
  test -f "/usr/share/doc/talmo/$(basename "$doc")" ||
    { echo "package-check: $(basename "$doc") is missing from /usr/share/doc/talmo" >&2; exit 1; }
done
$SUDO dpkg -r talmo >/dev/null
trap - EXIT
for left in /usr/bin/talmo /usr/bin/talmocfg /usr/bin/talmo-show /usr/share/doc/talmo/README.md; do
  if [ -e "$left" ]; then
    echo "package-check: $left left behind after removal" >&2
    exit 1
  fi
done
echo "package-check: $(basename "$deb") installs, runs and removes cleanly"
