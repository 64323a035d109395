#!/usr/bin/env bash
# tpx console against tpxsim on a real pseudo-terminal: the bytes cross the real termios
# layer both ways, the terminal rules shape what is shown and the transcript records it.
. "$(dirname "$0")/simlib.sh"

run_sim --baud 9600

out=$("$bin/tpx" console --device "$work/com1" --send 'HELLO\r' --idle 300)
expected=$'HELLO\nTPX560 ADMIN PASSWORD: '
if [ "$out" != "$expected" ]; then
  printf 'unexpected console output:\n%q\n' "$out"; exit 1
fi
grep -q '(L) : Connection Success\.' "$TPX_HOME/trace.txt"
grep -q '(L) <- 48 45 4c 4c 4f 0d $' "$TPX_HOME/trace.txt"
grep -q '(L) : Connection closed\.' "$TPX_HOME/trace.txt"

# With --timeout the console stays up that long after a piped text, as a capture on site
# expects; without it the run ends once the line is idle.
t0=$(date +%s%N)
printf 'HELLO\n' | "$bin/tpx" console --device "$work/com1" --idle 300 --timeout 2 >/dev/null
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$ms" -ge 2000 ] || { echo "console --timeout 2 ended after $ms ms"; exit 1; }

# Login and identification through the real serial layer.
"$bin/tpx" identify --device "$work/com1" --password 1234 >id.txt
grep -q '^model: *2 TPX560 Office$' id.txt
grep -q '^version: *4.1Aa$' id.txt
grep -q '(L) <- fd $' "$TPX_HOME/trace.txt"

stop_sim
run_sim --baud 19200 --model 2 --version 4.0Di --nation 52FF --password 1234 --ext-memory
"$bin/tpx" identify --device "$work/com1" --baud 19200 --password 1234 >id.txt
grep -q '^model: *18 TPX560 Hotel$' id.txt
grep -q '^nation: *52FF$' id.txt
grep -q '^extension: *yes' id.txt
# The password went (the switch took it) and the transcript shows only its length.
grep -q '(L) <- \*\* \*\* \*\* \*\* $' "$TPX_HOME/trace.txt"
! grep -q '(L) <- 01 02 03 04 $' "$TPX_HOME/trace.txt"
if "$bin/tpx" identify --device "$work/com1" --baud 19200 --password 9999 2>err.txt; then
  echo "a wrong password was accepted"; exit 1
fi
grep -q 'refused' err.txt

# A port that another program holds is refused, with the reason.
exec 9<>"$work/com1"
flock -n 9
if "$bin/tpx" console --device "$work/com1" --send 'x' 2>err.txt; then
  echo "a busy port was opened"; exit 1
fi
grep -q 'busy' err.txt
exec 9>&-

# A device that does not exist.
if "$bin/tpx" console --device "$work/nothing" --send 'x' 2>/dev/null; then exit 1; fi
echo "console over pty: ok"
