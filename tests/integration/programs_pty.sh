#!/usr/bin/env bash
# tpx programs against tpxsim on a real pseudo-terminal: the command tree of the switch's
# command file, and a program started by keyset: its key codes reach the switch and the
# switch's display comes back decoded.
. "$(dirname "$0")/simlib.sh"

start_sim() {
  rm -f "$work/keys"
  run_sim --baud 19200 --key-log "$work/keys" "$@"
}
keys() { tr '\n' ' ' <"$work/keys"; }
# The switch takes its input at the line rate: give the last keys time to arrive.
expect_keys() {
  for _ in $(seq 300); do [ "$(keys)" = "$1" ] && return 0; sleep 0.05; done
  echo "keys: $(keys)"; return 1
}

# TPX560, version 4.1Aa, nation 82: the Korean program, not the American one.
start_sim
"$bin/tpx" programs --device "$work/com1" --baud 19200 --password 1234 >out.txt
grep -q '^    Caller ID Format  #50$' out.txt
if grep -q 'Emergency Number' out.txt; then echo "another nation's program listed"; exit 1; fi
stop_sim
start_sim
# Texts match without regard to case.
"$bin/tpx" programs --device "$work/com1" --baud 19200 --password 1234 --start 'admin password' >out.txt
grep -qx 'ADMIN PASSWORD' out.txt
grep -q '^PASSWORD *-$' out.txt
# TRANS/PGM, the program code 1 1, flexible key 1, and MON when done.
expect_keys "253 56 1 1 13 51 "
stop_sim

# TPX-LYRA: menus by flexible key, three levels down.
start_sim --model 4
"$bin/tpx" programs --device "$work/com1" --baud 19200 --password 1234 --start 'DSS Console' >out.txt
grep -qx 'DSS CONSOLE' out.txt
expect_keys "253 56 14 16 14 51 "

# Without a switch: the file for the values given.
"$bin/tpx" programs --model 3 --version 5.0Aa --nation 1FFF >out.txt
grep -q '^    ISDN Numbering  #46$' out.txt
grep -q '^    Emergency Number  #51$' out.txt
"$bin/tpx" programs --model 4 --json >out.json
python3 -c 'import json,sys; t=json.load(open("out.json")); assert any(p["text"]=="DSS Console" for p in t)'
# An unknown model is an error, not an empty tree; a text that is not there names the near ones.
status=0; "$bin/tpx" programs --model 9 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'unknown model code 9' err.txt
stop_sim
start_sim
status=0; "$bin/tpx" programs --device "$work/com1" --baud 19200 --password 1234 --start 'Admin Pasword' 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'near: "Admin Password"' err.txt
echo "programs over pty: ok"
