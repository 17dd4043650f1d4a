#!/usr/bin/env bash
# Installs the freshly built .deb, checks that both programs and their pages are in place,
# and removes the package again. Usage: package-check.sh BUILD_DIR
set -euo pipefail
build="$1"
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
for page in talmo talmocfg; do
  if [ -f "docs/man/$page.1" ]; then
    test -f "/usr/share/man/man1/$page.1.gz" -o -f "/usr/share/man/man1/$page.1"
  fi
done
$SUDO dpkg -r talmo >/dev/null
trap - EXIT
if [ -e /usr/bin/talmo ] || [ -e /usr/bin/talmocfg ]; then
  echo "package-check: programs left behind after removal" >&2
  exit 1
fi
echo "package-check: $(basename "$deb") installs, runs and removes cleanly"
