#!/usr/bin/env bash
# Runs the door locally on a sample BBS under build/demo/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
demo="$top/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
printf 'C:\\RG\\\r\nB\r\nC\r\nY\r\n' > "$demo/TALMO.CFG"
cd "$demo"
TALMO_DRIVE_C="$demo" "$top/build/bin/talmo" /L || true
