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
  awk -v name="$name" '
    # The columns are as wide as their widest cell: take the name from where its heading stands.
    /^No\. +Name/ { from = index($0, "Name"); width = index($0, "Phone") - from; next }
    from && substr($0, from, width) ~ "^" name " *$" { print $1; exit }')"
if [ -z "$record" ]; then
  echo "demo: no applicant named '$name' in the sample BBS" >&2
  exit 2
fi
"$bin/talmo-show" user "$users" "$record" > "$demo/before.txt"
cp "$users" "$demo/USERS.BEFORE"
log_size="$(stat -c %s "$log")"

# The door paints an 80 x 25 screen of its own: it gets a cleared screen (the terminal's
# alternate one where it has it), and the terminal is given back as it was afterwards.
door_screen() { tput smcup 2>/dev/null || true; tput clear 2>/dev/null || printf '\033[H\033[2J'; }
own_screen() {
  tput sgr0 2>/dev/null || true
  tput cnorm 2>/dev/null || true
  tput rmcup 2>/dev/null || true
}

echo "The sample BBS is in $demo."
echo "The door runs for $name, record $record of its USERS.DAT."
status=0
if [ "$mode" = "local" ]; then
  echo "You are the caller: answer the door's questions as a new user would."
  echo "F10 ends the session early. What changed is shown when the door ends."
  if [ -t 0 ]; then
    printf 'Press Enter to start the door. '
    read -r _
  fi
  trap own_screen EXIT
  door_screen
  (cd "$demo" && TALMO_DRIVE_C="$demo" "$bin/talmo" /L "/N$user") || status=$?
  own_screen
  trap - EXIT
else
  # socat hands the door the connection itself (nofork), so the door speaks telnet on it. The
  # caller's terminal is asked whether it reads UTF-8. This terminal, when it is one, is the
  # SysOp's watch window (TALMO_LOCAL): the door draws its console here once the caller is in,
  # and takes the SysOp keys from here.
  watch=""
  if [ -t 0 ] && [ -t 1 ]; then watch="$(tty)"; fi
  cat > "$demo/door.sh" <<SCRIPT
#!/bin/sh
cd "$demo" || exit 1
if [ -n "$watch" ]; then
  { tput smcup 2>/dev/null || true; tput clear 2>/dev/null || printf '\033[H\033[2J'; } >"$watch"
fi
TALMO_DRIVE_C="$demo" TALMO_CALLER_CHARSET=auto ${watch:+TALMO_LOCAL="$watch"} \\
  exec "$bin/talmo" /C1 "/N$user"
SCRIPT
  chmod +x "$demo/door.sh"
  echo "Waiting for one caller: telnet 127.0.0.1 $port (or point a BBS terminal program at it)."
  if [ -n "$watch" ]; then
    echo "This terminal then shows the SysOp's side: F2 status line, F7/F8 a minute less/more,"
    echo "F9 hang up, F10 end the session."
    trap own_screen EXIT
  fi
  socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$demo/door.sh,nofork" || status=$?
  if [ -n "$watch" ]; then
    own_screen
    trap - EXIT
  fi
fi

echo
echo "The door ended with exit code $status."
"$bin/talmo-show" user "$users" "$record" > "$demo/after.txt"
offset=$((record * 1567 + 74))
if cmp -s <(dd if="$demo/USERS.BEFORE" bs=1 skip="$offset" count=21 status=none) \
          <(dd if="$users" bs=1 skip="$offset" count=21 status=none); then
  password="no, as the caller typed it at the BBS"
else
  password="yes, to the one the door offered"
fi
echo
echo "== $name's account (record $record), before and after the door =="
# The viewer's fields in plain words: the level pair split; letters and flags it spells out.
awk -v password="$password" -F': *' '
  function value(text) { return text == "" ? "(empty)" : text }
  { field = $1; sub(/^[^:]*: */, ""); v[FILENAME == ARGV[1] ? "old" : "new", field] = $0 }
  END {
    printf "  %-18s %-22s %s\n", "", "Before", "After"
    split(v["old", "Levels"], ol, "/"); split(v["new", "Levels"], nl, "/")
    row("Security level", ol[1], nl[1])
    row("Download level", ol[2], nl[2])
    row("Access letters", v["old", "Letters"], v["new", "Letters"])
    row("Flags", v["old", "Flags"], v["new", "Flags"])
    row("Level text", value(v["old", "Level text"]), value(v["new", "Level text"]))
    row("Note", value(v["old", "Note"]), value(v["new", "Note"]))
    row("Expires", v["old", "Expires"], v["new", "Expires"])
    printf "  %-18s %s\n", "Password changed", password
  }
  function row(label, old, new) {
    printf "  %-18s %-22s %s%s\n", label, old, new, old == new ? "" : "   (changed)"
  }' "$demo/before.txt" "$demo/after.txt"

echo
echo "== BBS-list entry saved by the door =="
bbsbase="$demo/BBSBASE.DAT"
if [ -s "$bbsbase" ]; then
  "$bin/talmo-show" bbslist "$bbsbase" | tail -n +2 | sed 's/^/  /'
else
  echo "  None: the caller did not say they are a visiting SysOp."
fi

echo
echo "== New lines in SYSOP.LOG (colour codes as the BBS stores them) =="
tail -c +"$((log_size + 1))" "$log" | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed 's/^/  /'
