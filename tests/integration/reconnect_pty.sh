#!/usr/bin/env bash
# An adapter that comes back: tpxsim is stopped under tpx console --reconnect and tpx shell
# --reconnect and started again on the same link, as a USB adapter pulled out and plugged
# back comes back under its name. Both wait, open the line again and carry on; the gap is
# marked in the output (and the shell's capture); the shell logs in afresh. Without the
# device back in time the run ends as a lost line does (exit 4).
. "$(dirname "$0")/simlib.sh"
mkfifo "$work/in"
# Lines for the command under test go through the fifo on fd 7; the simulators keep none of it.
start() { run_sim "$@" 7>&-; }
gap_marked() {  # file
  grep -qE '^--- line lost at [0-9:]{8} \(.*\); waiting for '"$work"'/com1 ---$' "$1" &&
    grep -qE '^--- line back at [0-9:]{8} \([0-9.]+ s without it\) ---$' "$1" || { echo "no gap marked:"; cat "$1"; exit 1; }
}
restart() {  # simulator options: stopped, and started again a moment later
  stop_sim
  sleep 1
  start "$@"
}
# across_a_gap "SIMULATOR OPTIONS" FIRST SECOND COMMAND...: COMMAND reads its lines from the
# fifo; FIRST goes before the simulator is restarted, SECOND after. Its exit status: $status.
across_a_gap() {
  local options=$1 first=$2 second=$3 pid
  shift 3
  # shellcheck disable=SC2086
  start $options
  "$@" <"$work/in" >out.txt 2>err.txt &
  pid=$!
  exec 7>"$work/in"
  printf '%s\n' "$first" >&7
  sleep 1
  # shellcheck disable=SC2086
  restart $options
  sleep 1
  printf '%s\n' "$second" >&7
  sleep 1
  exec 7>&-
  status=0
  wait $pid || status=$?
}

# The console: what the switch answers before and after the gap.
across_a_gap "--baud 0" $'\r' $'\r' "$bin/tpx" console --device "$work/com1" --baud 115200 --reconnect --timeout 30
[ $status = 0 ] || { echo "console across a gap: exit $status"; cat err.txt; exit 1; }
gap_marked out.txt
[ "$(grep -c 'ADMIN PASSWORD:' out.txt)" = 2 ] || { echo "console answers:"; cat out.txt; exit 1; }
stop_sim

# The shell: a line before the gap and one after it, with a new login between; the capture
# holds the same.
across_a_gap "--shell --baud 0" sys 'stn 201' "$bin/tpx" shell --device "$work/com1" --baud 115200 --password tpx \
  --reconnect --timeout 30 --capture "$work/site.dat"
[ $status = 0 ] || { echo "shell across a gap: exit $status"; cat err.txt; exit 1; }
gap_marked out.txt
sed -n '/^--- line back/,$p' out.txt | grep -q '^PASSWORD:'
sed -n '/^--- line back/,$p' out.txt | grep -qx '  201   2/02   Digital keyset 12B   OUT OF SERVICE'
"$bin/tpx" capture show "$work/site.dat" >shown.txt
gap_marked shown.txt
stop_sim
grep -q 'shell lines 2,' sim.out  # stn 201 and the leaving x went to the new switch

# A device that stays away past --timeout: the lost line's exit, after the wait.
start --shell --baud 0
"$bin/tpx" shell --device "$work/com1" --baud 115200 --password tpx --reconnect --timeout 3 \
  <"$work/in" >out.txt 2>err.txt &
tpx=$!
exec 7>"$work/in"
echo sys >&7
sleep 1
stop_sim
status=0
wait $tpx || status=$?
exec 7>&-
[ $status = 4 ] && grep -qx "tpx: $work/com1: the line was lost (the device hung up or went away)" err.txt ||
  { echo "a device that stayed away: exit $status"; cat err.txt; exit 1; }
echo "reconnect: ok"
