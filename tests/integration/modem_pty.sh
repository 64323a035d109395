#!/usr/bin/env bash
# tpx over a Hayes modem: tpxsim plays the modem in front of its switch on a pseudo-terminal.
# A download through the modem gives the same user file as over the direct line; each way a
# call can fail ends with its own clear error and exit status.
. "$(dirname "$0")/simlib.sh"

modem=(--modem "$work/com1" --dial 0301234567 --baud 38400 --password 1234 --quiet)

run_sim --baud 38400 --seed 3 --basic-size 20000
"$bin/tpx" download --device "$work/com1" --baud 38400 --password 1234 --quiet direct.usr >/dev/null
stop_sim
run_sim --baud 38400 --seed 3 --basic-size 20000 --modem --modem-ring 200
"$bin/tpx" download "${modem[@]}" viamodem.usr >out.txt
cmp <(tail -c +63 direct.usr) <(tail -c +63 viamodem.usr)  # the same database behind the prefix
# The modem was told what to do: the init string, the number, and the hang-up.
grep -q '(L) <- 41 54 5a 0d $' "$TPX_HOME/trace.txt"                          # ATZ
grep -q '(L) <- 41 54 44 54 30 33 30 31 32 33 34 35 36 37 0d $' "$TPX_HOME/trace.txt"  # ATDT0301234567
grep -q '(L) <- 2b 2b 2b $' "$TPX_HOME/trace.txt"                                   # +++
# ... and hung up: the next call is made at once.
"$bin/tpx" identify "${modem[@]}" >id.txt
grep -q '^model: *2 TPX560' id.txt
stop_sim

# expect_fault FAULT STATUS TEXT
expect_fault() {
  run_sim --baud 38400 --modem --modem-ring 200 --modem-fault "$1"
  local status=0
  "$bin/tpx" identify "${modem[@]}" 2>err.txt >/dev/null || status=$?
  stop_sim
  [ $status -eq "$2" ] || { echo "$1: exit $status, expected $2"; cat err.txt; exit 1; }
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "$3" err.txt || { echo "$1:"; cat err.txt; exit 1; }
}
expect_fault busy 4 'BUSY'
expect_fault no-carrier 4 'NO CARRIER'
expect_fault no-answer 4 'NO ANSWER'
expect_fault no-dialtone 3 'NO DIALTONE'

# The call goes down in the middle of a download: the line is lost, nothing is left.
run_sim --baud 9600 --basic-size 60000 --modem --modem-ring 200 --modem-fault drop:3
status=0
"$bin/tpx" download --modem "$work/com1" --dial 0123 --baud 9600 --password 1234 --quiet dropped.usr 2>err.txt || status=$?
[ $status -eq 4 ] && grep -q 'NO CARRIER' err.txt || { echo "drop: exit $status"; cat err.txt; exit 1; }
ls dropped.usr* 2>/dev/null && { echo "the dropped call left a file"; exit 1; }
echo "modem over pty: ok"
