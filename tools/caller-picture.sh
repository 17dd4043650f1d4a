#!/usr/bin/env bash
# Renders what a caller sees of the demo's interview to docs/caller-screen.png: the door runs
# through the process-test harness on a remote link, the bytes the caller received are kept, and
# ansilove draws them (code page 437 and ANSI) as a PC screen does.
# Usage: caller-picture.sh [BUILD_DIR]   (a configured build with the tests, default build/release)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/release}"
cmake --build "$build" --target process_tests
capture="$(mktemp)"
trap 'rm -f "$capture"' EXIT
TALMO_CALLER_CAPTURE="$capture" "$build/tests/process_tests" \
  --gtest_filter=DemoProcessTest.RemoteApplicantValidatedOnEveryKindOfLink >/dev/null
test -s "$capture"
ansilove -q -o "$top/docs/caller-screen.png" "$capture"
echo "caller-picture: wrote docs/caller-screen.png"
