#!/usr/bin/env bash
# Runs lintian on the freshly built .deb (any error tag fails), installs it, checks that the
# programs, their manual pages and the documentation are in place and that the programs run
# and report the package's version, and removes the package again.
# Usage: package-check.sh BUILD_DIR
set -euo pipefail
build="$1"
top="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(ls -t "$build"/talmo_*.deb | head -n 1)"
echo "package-check: lintian $(basename "$deb")"
# lintian refuses to run as root unless told that it may.
lintian --allow-root --display-info "$deb" | tee "$build/lintian.txt" || true
if grep -q '^E: ' "$build/lintian.txt"; then
  echo "package-check: lintian reports errors" >&2
  exit 1
fi
version="$(dpkg-deb -f "$deb" Version)"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
if dpkg-query -W -f='${Status}' talmo 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check: a talmo package is already installed here; not touching it" >&2
  exit 1
fi
trap '$SUDO dpkg -r talmo >/dev/null 2>&1 || true' EXIT
$SUDO dpkg -i "$deb" >/dev/null
for program in talmo talmocfg; do
  /usr/bin/$program --version | grep -q "^$program $version " ||
    { echo "package-check: $program --version does not say $version" >&2; exit 1; }
done
/usr/bin/talmo-show --help >/dev/null
/usr/bin/talmo-gate --version | grep -q "^talmo-gate $version$" ||
  { echo "package-check: talmo-gate --version does not say $version" >&2; exit 1; }
scratch="$(mktemp -d)"
/usr/bin/talmo-samplebbs "$scratch" >/dev/null
test -f "$scratch/RG/DATA/USERS.DAT" ||
  { echo "package-check: talmo-samplebbs wrote no USERS.DAT" >&2; exit 1; }
rm -rf "$scratch"
for page in "$top"/docs/man/*.1; do
  name="$(basename "$page")"
  zgrep -q "^\.TH .* \"talmo $version\"" "/usr/share/man/man1/$name.gz" ||
    { echo "package-check: manual page $name.gz is missing or not of $version" >&2; exit 1; }
done
# Every link of the installed README (the guide, the picture, the manual pages, the licence)
# reaches an installed file, and the guide is there under the fatal banner's name as well.
for link in $(grep -o '](\([^)]*\))' /usr/share/doc/talmo/README.md | sed 's/^](//; s/)$//' |
              grep -v '^[a-z]*://'); do
  test -f "/usr/share/doc/talmo/$link" ||
    { echo "package-check: the README's link $link is not installed" >&2; exit 1; }
done
for doc in "$top"/docs/*.md; do
  test -f "/usr/share/doc/talmo/docs/$(basename "$doc")" ||
    { echo "package-check: docs/$(basename "$doc") is missing from /usr/share/doc/talmo" >&2; exit 1; }
done
cmp -s /usr/share/doc/talmo/TALMO.DOC "$top/docs/sysop-guide.md" ||
  { echo "package-check: /usr/share/doc/talmo/TALMO.DOC is not the guide" >&2; exit 1; }
$SUDO dpkg -r talmo >/dev/null
trap - EXIT
for left in /usr/bin/talmo /usr/bin/talmocfg /usr/bin/talmo-show /usr/bin/talmo-samplebbs /usr/bin/talmo-gate \
  /usr/share/doc/talmo/README.md; do
  if [ -e "$left" ]; then
    echo "package-check: $left left behind after removal" >&2
    exit 1
  fi
done
echo "package-check: $(basename "$deb") installs, runs and removes cleanly"
