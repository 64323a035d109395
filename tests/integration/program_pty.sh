#!/usr/bin/env bash
# tpx program against tpxsim on a real pseudo-terminal: a program run from the command
# line changes what the switch stores (seen in its --dump), a printout is collected, and a
# wrong label, a cancelled prompt or an unanswered question leave nothing stored. The exit
# status says what reached the switch: a value its field cannot take is refused before the
# program is entered, a switch that stops answering is exit 4, values never saved are
# saved, No is exit 5, and Ctrl-C names what was stored.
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
# HOLD pairs the switch has taken; wait_hold N: until there are more than N.
holds() { keys | grep -o '41 41 ' | wc -l; }
wait_hold() { for _ in $(seq 200); do [ "$(holds)" -gt "$1" ] && return 0; sleep 0.05; done; echo "no HOLD"; return 1; }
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

# Values that do not fit their fields: refused before the program is entered (no TRANS/PGM);
# an --input that is not a number before the link is even opened.
before=$(keys)
for set in 'Year=ab' 'Month=123' 'Year=' 'Day=1x'; do
  status=0; program --start 'System Time' --set "$set" --yes >out.txt 2>err.txt || status=$?
  [ $status -eq 2 ] || { echo "--set $set: exit $status"; cat err.txt; exit 1; }
  grep -q "^tpx: --set \"$set\": \"${set%%=*}\" takes up to 2 digits\$" err.txt || { cat err.txt; exit 1; }
done
after=$(keys)
if [[ "${after#"$before"}" == *"56 "* ]]; then echo "a program was entered: ${after#"$before"}"; exit 1; fi
status=0; "$bin/tpx" program --device "$work/no-such-device" --start 'Station Name' --input 1a5 2>err.txt || status=$?
[ $status -eq 2 ] && grep -qx 'tpx: --input "1a5": the switch takes a number (digits, \* and #) here' err.txt
status=0; program --start 'Station Name' --range 105-1000 --set Name=Bob --yes 2>err.txt || status=$?
[ $status -eq 2 ] && grep -qx 'tpx: --range "105-1000": program "Station Name" takes numbers of up to 3 digits' err.txt
status=0; program --start 'Station Name' --range 105-105 --set $'Name=A\aB' --yes 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q '^tpx: --set "Name=A\\x07B": "Name" takes a name of up to 12' err.txt

# A value that no save stores: saved at the end as OK would (README: --set without --save).
program --start 'Station COS' --range 110-110 --set 'Day COS=3' --yes >out.txt
grep -qx '# save' out.txt
grep -qx 'STATION COS|110|DAY COS=3' <(stored)
# No to the save question: exit 5, nothing stored.
status=0; program --start 'Station Name' --range 111-111 --set Name=Nope --no >out.txt 2>err.txt || status=$?
[ $status -eq 5 ] || { echo "--no: exit $status"; cat err.txt; exit 1; }
grep -qx 'tpx: cancelled: answered No to the save question at --set Name=Nope; nothing was stored' err.txt
if stored | grep -q NOPE; then echo "a name was stored after No"; exit 1; fi
# Ctrl-C after the first name was stored: exit 5, and the line says what was stored.
h=$(holds)
"$bin/tpx" program --device "$work/com1" --baud 19200 --password 1234 --start 'Station Name' --range 120-120 \
  --set Name=Aaa --click 'Next Station' --set Name=Bbb --click 'Next Station' --set Name=Ccc --yes \
  </dev/null >out.txt 2>err.txt &
tpx=$!
wait_hold "$h"
kill -INT $tpx
status=0; wait $tpx || status=$?
[ $status -eq 5 ] || { echo "Ctrl-C: exit $status"; cat err.txt; exit 1; }
grep -qE '^tpx: cancelled (during|after) --(set|click) .*; stored before: --set Name=Aaa[ ,].*\(entered with --range 120-120\)$' err.txt ||
  { cat err.txt; exit 1; }
grep -qx 'STATION NAME|120|NAME=AAA' <(stored)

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
# A printout file that cannot be written at the end: the printout goes to stdout (exit 2).
mkdir -p "$work/gone"
h=$(holds)
program --start 'Print Station Data' --range 104-106 --click 'Names and Classes' --save \
  --printout "$work/gone/print.txt" >out.txt 2>err.txt &
tpx=$!
wait_hold "$h"
rm -rf "$work/gone"
status=0; wait $tpx || status=$?
[ $status -eq 2 ] || { echo "unwritable printout: exit $status"; cat err.txt; exit 1; }
grep -q "^tpx: --printout .*gone.*: the printout went to stdout\$" err.txt
grep -q '^STA 105  ALICE' out.txt
stop_sim

# A switch that stops after the program code: no answer to the range (exit 4), nothing stored.
start_sim --fault keys-silent:2
status=0; program --start 'Station Name' --range 130-130 --set Name=Zed --yes >out.txt 2>err.txt || status=$?
[ $status -eq 4 ] || { echo "a stopped switch: exit $status"; cat err.txt; exit 1; }
grep -q '^tpx: .*: no answer from the switch to --start "Station Name" (3 s); nothing was stored$' err.txt ||
  { cat err.txt; exit 1; }
if stored | grep -q ZED; then echo "a stopped switch stored a name"; exit 1; fi
stop_sim
# A switch that stops part way through one action (entering the field, its flexible key, the
# digits, the HOLD): the answers to the action's first keys do not answer its last (exit 4).
# Whether the run may say "nothing was stored" or only that it is not known depends on how far
# its keys went before the silence was seen; it never says "nothing" when the switch stored it.
for k in 3 4 7 10; do
  start_sim --fault keys-silent:$k
  status=0; program --start 'Admin Password' --set Password=4321 --yes >out.txt 2>err.txt || status=$?
  [ $status -eq 4 ] || { echo "keys-silent:$k: exit $status"; cat err.txt; exit 1; }
  grep -q '^tpx: .*: no answer from the switch to --set Password=4321 (3 s); ' err.txt || { cat err.txt; exit 1; }
  if ! grep -q 'whether --set Password=4321 was stored is not known$' err.txt && stored | grep -q PASSWORD; then
    echo "keys-silent:$k: a password was stored and the run did not say so"; cat err.txt; exit 1
  fi
  stop_sim
done

# A program the switch's table lacks: the user's mistake (2) only when no command file has the
# text at all; otherwise it is how the switch identified itself (1, named in the line) - a
# garbled identification must not blame the user. Nothing is entered either way.
#   tpxsim options | --start | exit | the error line ends
cases=(
  "|Stasion Nmae|2|near: \"Station Name\""
  "|ISDN Numbering|1|(TPX560 Office (code 2), version \"4.1Aa\", nation 82FF KOREA): its command file has it for other versions or nations"
  "|Emergency Number|1|nation 82FF KOREA): its command file has it for other versions or nations"
  "--model 1|Caller ID Format|1|(TPX300 Office (code 1), version \"4.1Aa\", nation 82FF KOREA): TPX560's command file has it"
  "--fault ident-model:9|Station Name|1|(an unknown model (code 9), version \"4.1Aa\", nation 82FF KOREA): an identification the command files do not know (garbled on the line?)"
  "--version 4#1Aa|ISDN Numbering|1|version \"4#1Aa\", nation 82FF KOREA): an identification the command files do not know (garbled on the line?)"
  "--nation 4242|Stasion Nmae|1|version \"4.1Aa\", nation 4242): an identification the command files do not know (garbled on the line?)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r opts start want line <<<"$c"
  # shellcheck disable=SC2086
  start_sim $opts
  status=0; program --start "$start" --range 105-105 --set Name=Zed --yes >out.txt 2>err.txt || status=$?
  [ $status -eq "$want" ] || { echo "$opts --start '$start': exit $status"; cat err.txt; exit 1; }
  [ "$(wc -l <err.txt)" -eq 1 ] && [[ "$(cat err.txt)" == tpx:*"$line" ]] || { echo "$opts --start '$start':"; cat err.txt; exit 1; }
  [ $want -eq 2 ] || [[ "$(cat err.txt)" == "tpx: $work/com1: no program \"$start\" on the switch as it identified itself ("* ]] ||
    { cat err.txt; exit 1; }
  if [[ " $(keys) " == *" 56 "* ]]; then echo "$opts --start '$start': a program was entered: $(keys)"; exit 1; fi
  stop_sim
done

# TPX-LYRA: a station profile, saved with Save.
start_sim --model 4
program --start 'Station Profile' --input 105 --set Name=Carol --set 'Day COS=3' --click 'Distinct Ring' --save \
  --yes >out.txt
expect_keys_end "43 16 41 41 56 51 "
[ "$(stored)" = "$(printf '%s\n' 'STATION PROFILE|105|DAY COS=3' 'STATION PROFILE|105|DISTINCT RING=1' \
  'STATION PROFILE|105|NAME=CAROL' 'STATION PROFILE|105|NORMAL RING=0')" ]
stop_sim
echo "program over pty: ok"
