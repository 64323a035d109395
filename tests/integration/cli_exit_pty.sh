#!/usr/bin/env bash
# tpx's habits against tpxsim on a real pseudo-terminal: the exit status of each way a
# command ends, exactly one error line on stderr, nothing left half-written on disk, Ctrl-C
# that leaves the switch ready for the next command, and a lost line noticed at once.
. "$(dirname "$0")/simlib.sh"

link=(--device "$work/com1" --baud 115200 --password 1234)
fails=0

# expect STATUS PATTERN -- COMMAND...: runs the command (stdin not a terminal) and checks its
# exit status, that stderr is the one line matching PATTERN (nothing for status 0).
expect() {
  local want=$1 pattern=$2; shift 3
  local status=0
  "$@" </dev/null >out.txt 2>err.txt || status=$?
  local lines; lines=$(wc -l <err.txt)
  if [ "$status" -ne "$want" ]; then
    echo "FAIL ($*): exit $status, expected $want"; cat err.txt; fails=$((fails + 1)); return
  fi
  if [ "$want" -eq 0 ]; then
    if grep -q '^tpx:' err.txt; then echo "FAIL ($*): error line on success"; cat err.txt; fails=$((fails + 1)); fi
    return
  fi
  if [ "$lines" -ne 1 ] || ! grep -Eq "^tpx: .*$pattern" err.txt; then
    echo "FAIL ($*): stderr is not one line matching '$pattern':"; cat err.txt; fails=$((fails + 1))
  fi
}

run_sim --baud 115200 --version 5.3Aa --basic-size 30000
# tpx ports: the pseudo-terminal behind COM1 can be opened.
TPX_COM1=$work/com1 "$bin/tpx" ports >ports.txt
grep -Eq "^  COM1 +$work/com1 +\(TPX_COM1\) +usable$" ports.txt || { cat ports.txt; exit 1; }
expect 0 '' -- "$bin/tpx" identify "${link[@]}" --quiet
expect 0 '' -- "$bin/tpx" download "${link[@]}" --quiet site.usr
# Two runs, two transcripts: one held by another run is left alone, this run writes its own
# (named with --verbose); a transcript is its owner's alone and no planted link is followed.
exec 8>>"$TPX_HOME/trace.txt"
flock -n 8
echo "the other run's line" >&8
expect 0 '' -- "$bin/tpx" identify "${link[@]}" --verbose
own=$(sed -n 's/^transcript: //p' err.txt)
[ "$own" != "$TPX_HOME/trace.txt" ] && [ -s "$own" ] && grep -qx "the other run's line" "$TPX_HOME/trace.txt" ||
  { echo "two runs share a transcript:"; cat err.txt; exit 1; }
exec 8>&-
rm -f "$own"
[ "$(stat -c %a "$TPX_HOME/trace.txt")" = 600 ] || { echo "the transcript is not 0600"; exit 1; }
rm "$TPX_HOME/trace.txt"
ln -s "$work/planted" "$TPX_HOME/trace.txt"
expect 0 '' -- "$bin/tpx" identify "${link[@]}" --quiet
[ ! -e "$work/planted" ] || { echo "the transcript followed a planted link"; exit 1; }
rm "$TPX_HOME/trace.txt"
[ -s site.usr ] || { echo "no user file"; exit 1; }
# 1: the switch refuses the password.
expect 1 'refused the password' -- "$bin/tpx" identify --device "$work/com1" --baud 115200 --password 9999
# 2: usage errors, found before anything is opened.
expect 2 'baud' -- "$bin/tpx" identify "${link[@]}" --baud 12345
expect 2 '--password requires a value' -- "$bin/tpx" identify --device "$work/com1" --password
expect 2 '--password: only keypad digits' -- "$bin/tpx" identify --device "$work/com1" --password 12ab
[ "$(grep -o -- '--password' err.txt | wc -l)" -eq 1 ] || { echo "the option is named more than once:"; cat err.txt; exit 1; }
# A usage error names the first thing wrong, in the order given, and the nearest known word.
expect 2 'unknown command "identfy" \(did you mean "identify"\?\)$' -- "$bin/tpx" identfy --port COM1
expect 2 'unknown option "--pasword" of download \(did you mean "--password"\?\)$' -- \
  "$bin/tpx" download --pasword 1234 site.usr
expect 2 'unknown option "--yes" of download \(see tpx download --help\)$' -- "$bin/tpx" download --yes --x site.usr
# (a value is checked after every argument is taken: the unknown option given first still comes first)
expect 2 'unknown option "--prot" of download \(did you mean "--port"\?\)$' -- "$bin/tpx" download --prot COM1 --baud abc site.usr
expect 2 '--baud: abc is not one of 110, 300' -- "$bin/tpx" download --baud abc --prot COM1 site.usr
expect 2 'unknown action "uplod" of speed-dial \(did you mean "upload"\?\)$' -- "$bin/tpx" speed-dial uplod x.spd
expect 2 'unexpected argument "extra" \(see tpx download --help\)$' -- "$bin/tpx" download site.usr extra
expect 2 'option "--port" goes after the command \(tpx identify --port \.\.\.\)$' -- "$bin/tpx" --port COM1 identify
expect 2 'unknown command "uplaod" \(did you mean "upload"\?\)$' -- "$bin/tpx" help uplaod
expect 2 'No such file' -- "$bin/tpx" upload "${link[@]}" --yes missing.usr
head -c 100 site.usr >short.usr
expect 2 'too short' -- "$bin/tpx" upload "${link[@]}" --yes short.usr
expect 2 'give it with --password' -- "$bin/tpx" identify --device "$work/com1" --baud 115200
# 3: the link cannot be opened.
expect 3 'no such device' -- "$bin/tpx" identify --device "$work/nothing" --password 1234
# tpx help alone lists the commands, as tpx --help does.
cmp <("$bin/tpx" help) <("$bin/tpx" --help) || { echo "tpx help does not list the commands"; exit 1; }
# Output that never arrived is a failure, named; a reader that went away ends it quietly.
for cmd in "help download" "ports --json" "identify --json --device $work/com1 --baud 115200 --password 1234" \
           "console --device $work/com1 --baud 115200 --send X --idle 200"; do
  status=0; "$bin/tpx" $cmd </dev/null >/dev/full 2>err.txt || status=$?
  if [ $status -ne 6 ] || [ "$(cat err.txt)" != "tpx: standard output: No space left on device" ]; then
    echo "FAIL (tpx $cmd >/dev/full): exit $status"; cat err.txt; fails=$((fails + 1))
  fi
done
{ printf '\377\377\377\000\000\120\000'; head -c 5242880 /dev/zero | tr '\000' 'A'; } >big.dat
printf '12:00:01 STN 201 OFFHOOK\r\n' >board.log
for cmd in "capture show big.dat" "decode-trace --slot 1=DTIB board.log"; do
  status=0; "$bin/tpx" $cmd </dev/null >/dev/full 2>err.txt || status=$?
  [ $status -eq 6 ] && grep -q "standard output: No space left on device" err.txt ||
    { echo "FAIL (tpx $cmd >/dev/full): exit $status"; cat err.txt; fails=$((fails + 1)); }
done
# "-" reads standard input for capture show and diff.
printf '\005hello' >small.dat
[ "$("$bin/tpx" capture show - <small.dat)" = hello ] || { echo "FAIL: capture show -"; fails=$((fails + 1)); }
printf '201 0 1 5551234\r\n' >a.spd
status=0; printf '201 0 1 5551235\r\n' | "$bin/tpx" diff a.spd - >out.txt 2>err.txt || status=$?
[ $status -eq 1 ] && grep -q '5551234 -> 0 1 5551235' out.txt || { echo "FAIL: diff a.spd -: exit $status"; fails=$((fails + 1)); }
# A file that cannot be written under its staging name is refused before the login.
mkdir blocked.usr.part~
expect 2 'blocked.usr.part~: a folder stands where the file is written first' -- \
  "$bin/tpx" download --device "$work/com1" --baud 115200 --password 1234 blocked.usr
expect 2 'the file name is too long' -- \
  "$bin/tpx" download --device "$work/com1" --baud 115200 --password 1234 "$(printf 'n%.0s' $(seq 248)).usr"
for cmd in "help download" "capture show big.dat"; do
  status=0; "$bin/tpx" $cmd 2>err.txt | head -c1 >/dev/null
  [ "${PIPESTATUS[0]}" -eq 0 ] && [ ! -s err.txt ] || { echo "FAIL (tpx $cmd | head -c1):"; cat err.txt; fails=$((fails + 1)); }
done
# A relative device is a path, not host:port; one that exists is opened.
expect 3 'nothing: no such device' -- "$bin/tpx" identify --device nothing --password 1234
expect 0 '' -- "$bin/tpx" identify --device ./com1 --baud 115200 --password 1234 --quiet
expect 0 '' -- "$bin/tpx" identify --device com1 --baud 115200 --password 1234 --quiet
exec 9<>"$work/com1"
flock -n 9
expect 3 'busy' -- "$bin/tpx" identify "${link[@]}"
exec 9>&-
mkdir -p "$TPX_HOME/DATA"
printf '123457 0 8 1 0 1 0\r\nATZ\r\n+++\r\nath0' >"$TPX_HOME/DATA/cfgcomm.DAT"
expect 2 'cfgcomm.DAT: baud rate 123457 is not one of' -- "$bin/tpx" identify --device "$work/com1" --password 1234
rm "$TPX_HOME/DATA/cfgcomm.DAT"
# Settings that cannot be read whole are named, never replaced by defaults (which would send
# the password to /dev/ttyS0); no link given and no settings is said as such.
expect 2 'no link given, and there are no link settings' -- "$bin/tpx" identify --password 1234
for bad in '' 'garbage\r\n' '9600 0 8 1 0 1 0'; do
  printf "$bad" >"$TPX_HOME/DATA/cfgcomm.DAT"
  expect 2 'cfgcomm.DAT: (the file is empty|line 1: "garbage" is not|the modem.s init)' -- "$bin/tpx" identify --password 1234
done
rm "$TPX_HOME/DATA/cfgcomm.DAT"
mkdir -p "$XDG_CONFIG_HOME/TPX PC Applications"
for conf in '[Ports]\nCOM2=\n' '[Ports]\nCOM2=/a\nCOM2=/b\n' '\001garbage\n'; do
  printf "$conf" >"$XDG_CONFIG_HOME/TPX PC Applications/ports.conf"
  expect 2 'ports.conf: line [0-9]: (COM2 is empty|COM2 again|"\\x01garbage" is neither)' -- "$bin/tpx" identify --port COM2 --password 1234
done
rm "$XDG_CONFIG_HOME/TPX PC Applications/ports.conf"
stop_sim

# A question nobody can answer (the file's version differs from the switch's) stops with 2
# and names the flags; --no is the user's cancel (5). The switch is not written either way.
run_sim --baud 115200 --version 5.2Ab --basic-size 30000 --dump "$work/dump"
cp site.usr keep.usr
# The first dump is written before the simulator says it serves the line.
for _ in $(seq 100); do [ "$(grep -c serving "$work/sim.out")" -ge 2 ] && break; sleep 0.05; done
cp "$work/dump/basic.bin" before.bin
expect 2 'give --yes or --no' -- "$bin/tpx" upload "${link[@]}" site.usr
expect 5 'answered No to "Warning: Current TPX is "5.2Ab" and the version of file is "5.3Aa"' -- "$bin/tpx" upload "${link[@]}" --no site.usr
cmp site.usr keep.usr
# (the simulator dumps its memory at start and after each upload)
cmp "$work/dump/basic.bin" before.bin || { echo "the switch was written"; exit 1; }
# Each question --yes answers is shown with its answer: the warning and the restart.
expect 0 '' -- "$bin/tpx" upload "${link[@]}" --yes site.usr
grep -q '^answered yes: Warning: Current TPX is "5.2Ab"' err.txt || { echo "the warning --yes answered is not shown"; cat err.txt; exit 1; }
[ "$(grep -c '^answered yes: ' err.txt)" -eq 2 ] || { echo "the restart --yes answered is not shown"; cat err.txt; exit 1; }
stop_sim

# 4: no answer from the switch.
run_sim --baud 115200 --fault no-prompt
expect 4 'no password prompt' -- "$bin/tpx" identify "${link[@]}"
stop_sim
# A far end that answers, but not with the prompt, is named by what it sent.
python3 - "$work/garbled" <<'PY' &
import os, pty, sys, time
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
end = time.time() + 30
while time.time() < end:
    if b"\r" in os.read(master, 64):
        os.write(master, b"WORLD \x1b[2J\r\n")
PY
garbled=$!
for _ in $(seq 100); do [ -e "$work/garbled" ] && break; sleep 0.05; done
expect 4 'garbled: no password prompt from the switch: it sent "WORLD \\x1b\[2J' -- \
  "$bin/tpx" identify --device "$work/garbled" --baud 115200 --password 1234
kill $garbled 2>/dev/null; wait $garbled 2>/dev/null || true
# The cause decides the class, not a message's text: with a TPX home that cannot be seeded
# (no message texts), a switch that falls silent in a transfer is still exit 4.
run_sim --baud 115200 --fault stall-always:3
touch nohome
expect 4 'download silent.usr: .*com1: ' -- env TPX_HOME="$work/nohome" "$bin/tpx" download "${link[@]}" --quiet silent.usr
stop_sim

# Ctrl-C in the middle of a download: exit 5, no file, and the switch answers the next
# command at once.
run_sim --baud 9600 --basic-size 60000
"$bin/tpx" download --device "$work/com1" --baud 9600 --password 1234 --quiet cut.usr 2>err.txt &
tpx=$!
sleep 4
kill -INT $tpx
status=0; wait $tpx || status=$?
[ $status -eq 5 ] || { echo "Ctrl-C: exit $status"; cat err.txt; exit 1; }
{ [ "$(wc -l <err.txt)" -eq 1 ] && grep -q '^tpx: cancelled' err.txt; } || { echo "Ctrl-C:"; cat err.txt; exit 1; }
ls cut.usr* 2>/dev/null && { echo "Ctrl-C left a file"; exit 1; }
start=$(date +%s%N)
expect 0 '' -- "$bin/tpx" identify --device "$work/com1" --baud 9600 --password 1234 --quiet
echo "identify after Ctrl-C: $(( ($(date +%s%N) - start) / 1000000 )) ms"
stop_sim

# The far end goes away mid-download: exit 4 well before any retry limit, and no file.
run_sim --baud 9600 --basic-size 60000
"$bin/tpx" download --device "$work/com1" --baud 9600 --password 1234 --quiet lost.usr 2>err.txt &
tpx=$!
sleep 4
stop_sim
start=$(date +%s%N)
status=0; wait $tpx || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "lost line noticed after ${took} ms"
[ $status -eq 4 ] || { echo "lost line: exit $status"; cat err.txt; exit 1; }
{ [ "$(wc -l <err.txt)" -eq 1 ] && grep -q 'the line was lost' err.txt; } || { echo "lost line:"; cat err.txt; exit 1; }
[ "$took" -lt 5000 ] || { echo "the lost line took ${took} ms to notice"; exit 1; }
ls lost.usr* 2>/dev/null && { echo "the lost line left a file"; exit 1; }

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
echo "tpx exit statuses over pty: ok"
