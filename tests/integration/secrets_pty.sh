#!/usr/bin/env bash
# Passwords, the files tpx writes and what reaches the terminal, against tpxsim on real
# pseudo-terminals: every source of the password, no password byte in any file written,
# private modes whatever the umask, upgrade traces that never write through a planted link,
# no escape sequence from the switch on the terminal, and a shell session that ends on time.
. "$(dirname "$0")/simlib.sh"

fail() { echo "FAIL: $*"; [ -f err.txt ] && cat err.txt; exit 1; }
umask 022
link=(--device "$work/com1" --baud 115200)
# The switch's version text carries an escape sequence that would hide all later output.
run_sim --baud 0 --password 4711 --version $'\e[8mX'

# expect STATUS ERROR-TEXT COMMAND...: the exit status, and the error line holding the text.
expect() {
  local want=$1 text=$2 got=0; shift 2
  "$@" >out.txt 2>err.txt </dev/null || got=$?
  [ "$got" = "$want" ] || fail "$*: exit $got, expected $want"
  [ -z "$text" ] || grep -qF -- "$text" err.txt || fail "$*: no \"$text\" on stderr"
}

# The password from a private file, from standard input, from the environment; refusals name
# their cause; a FIFO nobody writes into ends with an error instead of hanging.
printf '4711\n' >pw && chmod 600 pw
expect 0 "" "$bin/tpx" identify "${link[@]}" --password-file pw
printf '4711\n' | "$bin/tpx" identify "${link[@]}" --password-file - >out.txt 2>err.txt || fail "--password-file -"
expect 0 "" env TPX_PASSWORD=4711 "$bin/tpx" identify "${link[@]}"
expect 2 "TPX_PASSWORD: only keypad digits" env TPX_PASSWORD=47a1 "$bin/tpx" identify "${link[@]}"
chmod 644 pw
expect 2 "open to group or others" "$bin/tpx" identify "${link[@]}" --password-file pw
chmod 600 pw
expect 2 "excludes" "$bin/tpx" identify "${link[@]}" --password 4711 --password-file pw
mkfifo fifo && chmod 600 fifo
t0=$(date +%s)
expect 2 "nothing came within 10 s" "$bin/tpx" identify "${link[@]}" --password-file fifo
[ $(( $(date +%s) - t0 )) -lt 20 ] || fail "the FIFO held the command"
# --password on the command line wins over the environment; a wrong one is refused.
expect 1 "" env TPX_PASSWORD=4711 "$bin/tpx" identify "${link[@]}" --password 1111

# The version's escape sequence reaches the terminal as text.
"$bin/tpx" identify "${link[@]}" --password-file pw >out.txt 2>err.txt || fail "identify"
grep -qF 'version:    \x1b[8mX' out.txt || fail "the version was not escaped: $(od -c out.txt | head -3)"
! grep -q $'\e' out.txt || fail "an escape byte reached standard output"

# A transcript name someone made a link: the link is replaced, its target left alone.
printf 'victim' >victim
ln -s "$work/victim" linked.txt
"$bin/tpx" identify "${link[@]}" --password-file pw --transcript linked.txt >out.txt 2>err.txt || fail "identify"
[ "$(cat victim)" = victim ] && [ ! -L linked.txt ] && grep -q 'Connection Success' linked.txt ||
  fail "the transcript went through a planted link"

# A download: the transcript shows the password's bytes only as their count, and every file
# written is private. A new TPX home is a private folder.
"$bin/tpx" download "${link[@]}" --password-file pw --quiet site.usr >out.txt 2>err.txt || fail "download"
grep -q '<- \*\* \*\* \*\* \*\* $' "$TPX_HOME/trace.txt" || fail "the transcript does not mask the password"
for f in "$TPX_HOME/trace.txt" site.usr; do
  [ "$(stat -c %a "$f")" = 600 ] || fail "$f has mode $(stat -c %a "$f")"
done
[ "$(stat -c %a "$TPX_HOME")" = 700 ] || fail "the new TPX home has mode $(stat -c %a "$TPX_HOME")"
# The key codes of 4711 (04 07 01 01) and the digits themselves are in no file written.
if grep -rlE '04 07 01 01|4711' "$TPX_HOME" site.usr* 2>/dev/null; then fail "a password in a file written"; fi
stop_sim

# The maintenance shell: its password from the environment; a switch that keeps printing
# ends the session at --timeout (exit 4), the capture kept.
run_sim --shell --baud 115200 --shell-password secret
expect 0 "" env TPX_SHELL_PASSWORD=secret "$bin/tpx" shell "${link[@]}" --run sys --quiet
t0=$(date +%s%N)
expect 4 "did not end within --timeout 2 s" env TPX_SHELL_PASSWORD=secret \
  "$bin/tpx" shell "${link[@]}" --run "trace 300000" --wait 60000 --timeout 2 --quiet --capture cap.dat
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "shell --timeout 2: ended after $ms ms"
[ "$ms" -lt 6000 ] || fail "--timeout 2 took $ms ms"
[ -s cap.dat ] || fail "the capture was not kept"
stop_sim
# A long session keeps memory flat: 20 MB through the shell into the capture file.
run_sim --shell --baud 0 --shell-password secret
TPX_SHELL_PASSWORD=secret /usr/bin/time -f %M -o rss.txt "$bin/tpx" shell "${link[@]}" --run "trace 400000" \
  --quiet --capture big.dat >big.txt 2>err.txt || fail "shell trace 400000"
size=$(stat -c %s big.dat)
echo "shell: $size bytes of capture with a peak of $(cat rss.txt) KB"
[ "$size" -gt 20000000 ] || fail "the capture holds $size bytes"
[ "$(cat rss.txt)" -lt 30000 ] || fail "memory grew with the session: $(cat rss.txt) KB"
# What was shown is the capture from the shell prompt on.
"$bin/tpx" capture show big.dat | tail -c "$(stat -c %s big.txt)" | cmp - big.txt ||
  fail "the capture differs from what was shown"
stop_sim

# Upgrade traces: a link planted at the trace's name (for each second the run may start in)
# is left alone and the trace takes a new name; a Trace folder that is a link is refused.
mkdir -p img && "$bin/tpxsim" --upgrade TPX-12 --seed 3 --make-images img
run_sim --upgrade TPX-12 --seed 3 --baud 0
mkdir -p Trace
printf 'victim' >victim
now=$(date +%s)
for s in $(seq 0 30); do ln -s "$work/victim" "Trace/Local$(date -d @$((now + s)) +%H%M%S).prt"; done
"$bin/tpx" upgrade-local "${link[@]}" --quiet --system TPX-12 img/first.bin img/second.bin >out.txt 2>err.txt ||
  fail "upgrade-local with planted links"
[ "$(cat victim)" = victim ] || fail "the upgrade wrote through a planted link"
trace=$(ls Trace/Local*-1.prt) || fail "no trace under a new name: $(ls Trace)"
[ "$(stat -c %a "$trace")" = 600 ] || fail "$trace has mode $(stat -c %a "$trace")"
stop_sim
rm -rf Trace && mkdir elsewhere && ln -s elsewhere Trace
run_sim --upgrade TPX-12 --seed 3 --baud 0
expect 4 "Trace: a symbolic link, not a folder of yours" "$bin/tpx" upgrade-local "${link[@]}" --quiet --system TPX-12 img/first.bin img/second.bin
[ -z "$(ls elsewhere)" ] || fail "a trace went through the linked Trace folder"
stop_sim
echo "secrets: all passed"
