#!/usr/bin/env bash
# The demo: a fresh sample BBS under build/demo/ (drive C of the door), the door run for one of
# its applicants, then what changed in the applicant's record and in SYSOP.LOG.
#   tools/demo.sh                 a local session in this terminal: you play the caller
#   tools/demo.sh --telnet [PORT] the caller connects with telnet to 127.0.0.1:PORT (2323)
# DEMO_USER picks the applicant (default Carol_Nguyen; Dave_Mercer shares a member's phone).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TALMO_DEMO_BIN:-$top/build/bin}"
demo="$top/build/demo"
user="${DEMO_USER:-Carol_Nguyen}"
name="${user//_/ }"
mode="local"
port=2323
if [ "${1:-}" = "--telnet" ]; then
  mode="telnet"
  port="${2:-$port}"
fi

rm -rf "$demo"
mkdir -p "$demo"
"$bin/talmo-samplebbs" "$demo" >/dev/null
users="$demo/RG/DATA/USERS.DAT"
log="$demo/RG/LOGS/SYSOP.LOG"
record="$("$bin/talmo-show" users "$users" |
  awk -v name="$name" 'substr($0, 8, 36) ~ "^" name " *$" { print $1; exit }')"
if [ -z "$record" ]; then
  echo "demo: no applicant named '$name' in the sample BBS" >&2
  exit 2
fi
"$bin/talmo-show" user "$users" "$record" > "$demo/before.txt"
cp "$users" "$demo/USERS.BEFORE"
log_size="$(stat -c %s "$log")"

echo "Sample BBS in $demo; the door runs for $name (record $record)."
status=0
if [ "$mode" = "local" ]; then
  echo "Answer the door's questions as the caller would; F10 ends the session early."
  echo
  (cd "$demo" && TALMO_DRIVE_C="$demo" "$bin/talmo" /L "/N$user") || status=$?
else
  # socat hands the door the connection itself (nofork), so the door speaks telnet on it.
  cat > "$demo/door.sh" <<SCRIPT
#!/bin/sh
cd "$demo" && TALMO_DRIVE_C="$demo" exec "$bin/talmo" /C1 "/N$user"
SCRIPT
  chmod +x "$demo/door.sh"
  echo "Waiting for one caller: telnet 127.0.0.1 $port (or point a BBS terminal program at it)."
  socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$demo/door.sh,nofork" || status=$?
fi

clear_line() { tput sgr0 2>/dev/null || true; }
clear_line
echo
echo "The door ended with exit code $status."
"$bin/talmo-show" user "$users" "$record" > "$demo/after.txt"
echo
echo "Record $record ($name), before and after:"
awk -F': *' 'NR == FNR { before[$1] = $0; next }
  /^Record / { next }
  { old = substr(before[$1], 18); new = substr($0, 18)
    printf "  %-12s %-24s %s %s\n", $1, old, (old == new ? "  " : "->"), new }' \
  "$demo/before.txt" "$demo/after.txt"
offset=$((record * 1567 + 74))
if cmp -s <(dd if="$demo/USERS.BEFORE" bs=1 skip="$offset" count=21 status=none) \
          <(dd if="$users" bs=1 skip="$offset" count=21 status=none); then
  echo "  The password was left as the caller typed it at the BBS."
else
  echo "  The password was replaced by the one the door offered."
fi
echo
echo "New lines in SYSOP.LOG (colour codes as the BBS stores them):"
tail -c +"$((log_size + 1))" "$log" | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed 's/^/  /'
