#!/usr/bin/env bash
# Writes validator/start-order.ld from the starts the bench makes (socket, pty and pipes, each up
# to the first question), run under callgrind in a release build laid out without the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/start-order"
jobs="${JOBS:-4}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMO_BENCH=ON -DTALMO_TESTS=OFF \
  -DTALMO_START_ORDER=OFF -DTALMO_LINK_MAP="$build/talmo.map" -DTALMO_BIN_DIR="$build/bin"
cmake --build "$build" -j "$jobs"

profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
wrapper="$build/talmo-under-callgrind"
cat >"$wrapper" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --demangle=no -q --callgrind-out-file="$profiles/%p" "$build/bin/talmo" "\$@"
EOF
chmod +x "$wrapper"
# The start-up rows alone: each start ends once its first question is out.
"$build/bench/procbench" "$wrapper" "$build/bench/onebyte" --start-up >/dev/null
python3 "$root/bench/start_order.py" "$build/bin/talmo" "$build/talmo.map" "$profiles" \
  "$root/validator/start-order.ld"
