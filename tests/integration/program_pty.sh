#!/usr/bin/env bash
# tpx program against tpxsim on a real pseudo-terminal: a program run from the command
# line changes what the switch stores (seen in its --dump), a printout is collected, and a
# wrong label, a cancelled prompt or an unanswered question leave nothing stored.
. "$(dirname "$0")/simlib.sh"

mkdir -p "$work/dump"
start_sim() {
  rm -f "$work/keys" "$work/dump/programs.txt"
  run_sim --baud 19200 --key-log "$work/keys" --dump "$work/dump" "$@"
}
keys() { tr '\n' ' ' <"$work/keys"; }
# The switch takes its input at the line rate: give the last keys time to arrive.
expect_keys_end() {
  for _ in $(seq 100); do [[ "$(keys)" == *"$1" ]] && return 0; sleep 0.05; done
  echo "keys: $(keys)"; return 1
}
stored() { cat "$work/dump/programs.txt" 2>/dev/null || true; }
program() { "$bin/tpx" program --device "$work/com1" --baud 19200 --password 1234 "$@" </dev/null; }

# TPX560: a name for stations 105 and 106, saved at once (message 25 answered Yes).
start_sim
program --start 'station name' --range 105-106 --set Name=Alice --yes >out.txt
grep -qx '# set Name=Alice' out.txt
grep -q '^NAME  *ALICE$' out.txt
expect_keys_end "41 41 13 56 51 "
grep -qx 'STATION NAME|105|NAME=ALICE' <(stored)
grep -qx 'STATION NAME|106|NAME=ALICE' <(stored)

# A label the program does not have: nothing is entered (exit 2).
status=0; program --start 'Station Name' --range 107-107 --set Nmae=Bob --yes 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'has no such step' err.txt
# One that is not on the page shown: the program is left with TRANS/PGM, nothing stored.
status=0; program --start 'Trunk Type' --range 01-01 --set 'DID Digits=4' --yes >out.txt 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'no such field on this page' err.txt
expect_keys_end "56 51 "
# A prompt nobody answers: TRANS/PGM at once.
status=0; program --start 'Station Name' --set Name=Bob --yes 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'give --range' err.txt
expect_keys_end "2 10 56 51 "
# A question nobody answers: the run stops before sending anything more.
status=0; program --start 'Station Name' --range 108-108 --set Name=Bob 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'give --yes or --no' err.txt
if stored | grep -q 'NAME=BOB'; then echo "a name was stored"; exit 1; fi
[ "$(stored | wc -l)" -eq 2 ]
status=0; program --start 'Stasion Nmae' 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q 'near: "Station Name"' err.txt

# The printout of stations 104 to 106 to a file.
program --start 'Print Station Data' --range 104-106 --click 'Names and Classes' --save \
  --printout "$work/print.txt" >out.txt
grep -q '^STA 105  ALICE  *COS 1/1' "$work/print.txt"
grep -qx 'END OF LIST' "$work/print.txt"
expect_keys_end "41 41 242 242 56 51 "
# An action after the printout has started fails, and the switch is still told to stop.
status=0; program --start 'Print Station Data' --range 104-106 --click 'Names and Classes' --save --next \
  >out.txt 2>err.txt || status=$?
[ $status -eq 2 ] || { echo "an action after the printout: exit $status"; cat err.txt; exit 1; }
expect_keys_end "41 41 242 242 56 51 "
stop_sim

# TPX-LYRA: a station profile, saved with Save.
start_sim --model 4
program --start 'Station Profile' --input 105 --set Name=Carol --set 'Day COS=3' --click 'Distinct Ring' --save \
  --yes >out.txt
expect_keys_end "43 16 41 41 56 51 "
[ "$(stored)" = "$(printf '%s\n' 'STATION PROFILE|105|DAY COS=3' 'STATION PROFILE|105|DISTINCT RING=1' \
  'STATION PROFILE|105|NAME=CAROL' 'STATION PROFILE|105|NORMAL RING=0')" ]
stop_sim
echo "program over pty: ok"
