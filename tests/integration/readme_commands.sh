#!/usr/bin/env bash
# Every command of the README runs as written. The README's ```sh blocks are taken in order,
# each as one shell session (its cd and export hold for the rest of the block; what it starts
# in the background ends with the block), all in one scratch folder that holds a copy of the
# shipped data/ (the README's relative paths are the source tree's) and stands in for the
# user's home. Paths under /tmp/ are moved into the scratch folder, so that runs side by side
# do not meet; nothing else of a command is changed.
#
# Each command must end with status 0, with stdin not a terminal (so a command that would
# ask a question or a password fails, as it would in a script). After a command ending in &
# the test waits for what the simulator makes (its --pty link, its .capi20rc). A windowed
# program (tpxadmin, tpxdiag, locallyra, remotelyra) runs offscreen and must still be up
# after a few seconds without an error line of its own. Two results are checked besides:
# a download leaves its file, and decoded board trace output holds decoded lines.
#
# Blocks of building, packaging and system commands (scripts/, cmake, sudo, journalctl, bench/) are not run
# here: the install test runs scripts/package and cmake --install, and CI runs scripts/test.
# A block that mixes them with other commands fails the test.
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user" "$work/tmp" "$work/tree"
cp -r "$root/data" "$work/tree/data"

# One file per block, named by the README line it starts at; continued lines joined.
mkdir -p "$work/blocks"
awk -v dir="$work/blocks" '
  /^```sh[[:space:]]*$/ { inside = 1; file = sprintf("%s/%05d", dir, NR + 1); printf "" > file; next }
  /^```/ { inside = 0; next }
  inside {
    if (sub(/\\[[:space:]]*$/, "")) { pending = pending $0; next }
    print pending $0 >> file; pending = ""
  }' "$root/README.md"

building='^(scripts/|sudo |cmake |bench/|build/bin/bench_|build-fuzz/|journalctl )'
windowed='(^|[;&|[:space:]])(tpxadmin|tpxdiag|locallyra|remotelyra)([[:space:]]|$)'

# The session of one block: helpers first, then one line per command.
session() {
  cat <<'EOF'
set -uo pipefail
trap 'for p in $(jobs -p); do kill $p 2>/dev/null; done; wait' EXIT
out=$work/out.txt err=$work/err.txt
fail() { echo "README line $at: $line"; echo "  $1"; sed 's/^/  stdout: /' "$out" | head -20; sed 's/^/  stderr: /' "$err" | head -20; exit 1; }
run() {
  echo "\$ $line"
  local status=0
  eval "$line" </dev/null >"$out" 2>"$err" || status=$?
  head -c 2000 "$out"; head -c 2000 "$err"
  [ $status -eq 0 ] || fail "exit status $status"
  if [[ $line == *decode-trace* ]] && ! grep -q ' < ' "$out"; then fail "no decoded trace line"; fi
  local command=${line%%#*}
  if [[ $command =~ tpx\ ([a-z-]+\ )?download\ .*\ ([^ ]+\.(usr|spd|snm))([[:space:]]|$) ]]; then
    [ -s "${BASH_REMATCH[2]}" ] || fail "no file ${BASH_REMATCH[2]}"
  fi
}
background() {
  echo "\$ $line"
  # A .capi20rc an earlier block's simulator left names its port, not this one's.
  [[ $line =~ --capi20rc\ ([^ ]+) ]] && rm -f "${BASH_REMATCH[1]}/.capi20rc"
  eval "$line"
  local wanted=""
  [[ $line =~ --pty\ ([^ ]+) ]] && wanted=${BASH_REMATCH[1]}
  [[ $line =~ --capi20rc\ ([^ ]+) ]] && wanted=${BASH_REMATCH[1]}/.capi20rc
  [ -n "$wanted" ] || return 0
  for _ in $(seq 200); do [ -e "$wanted" ] && return 0; sleep 0.05; done
  fail "$wanted did not appear"
}
window() {
  echo "\$ $line   (offscreen, for a few seconds)"
  QT_QPA_PLATFORM=offscreen setsid bash -c "$line" </dev/null >"$out" 2>"$err" &
  local pid=$! up=1
  for _ in $(seq 40); do kill -0 $pid 2>/dev/null || { up=0; break; }; sleep 0.1; done
  kill -- -$pid 2>/dev/null; wait $pid 2>/dev/null
  [ $up -eq 1 ] || fail "the program ended at once"
  if grep -Eq '^(tpxadmin|tpxdiag|locallyra|remotelyra): ' "$err"; then fail "an error line"; fi
}
EOF
}

blocks=0 skipped=0
for file in "$work"/blocks/*; do
  at=$((10#$(basename "$file")))
  script=$work/block$at.sh
  { echo "work=$work"; session; } >"$script"
  commands=0 builds=0
  while IFS= read -r line; do
    command=${line%%#*}
    [[ $command =~ [^[:space:]] ]] || continue
    commands=$((commands + 1))
    if [[ $line =~ $building ]]; then builds=$((builds + 1)); continue; fi
    line=${line//\/tmp\//$work\/tmp\/}
    echo "at=$at; line=$(printf '%q' "$line")"
    if [[ $command =~ \&[[:space:]]*$ ]]; then echo background
    elif [[ $command =~ $windowed ]]; then echo window
    else echo run
    fi
  done <"$file" >>"$script"
  if [ $builds -gt 0 ]; then
    [ $builds -eq $commands ] || { echo "README line $at: a block mixes building commands with others"; exit 1; }
    skipped=$((skipped + 1))
    continue
  fi
  echo "== README block at line $at"
  (cd "$work/tree" && env -u TPX_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u TPX_COM1 -u TPX_COM2 -u TPX_COM3 \
       -u TPX_COM4 -u TPX_COM5 -u TPX_TELNET -u TPX_DATA_DIR HOME="$work/user" PATH="$bin:$PATH" bash "$script")
  blocks=$((blocks + 1))
done
echo "README commands: $blocks blocks ran; $skipped blocks of building and packaging commands left to the install test and CI"
# No password reached a file: the transcripts of every recipe show password bytes only as
# their count (the key codes of 1234, and the switch's default password, nowhere).
if grep -rlaE '<- 01 02 03 04 |<- 74 6f 76 72 69 78 ' "$work"; then
  echo "README commands: a password in clear in the files above"; exit 1
fi
