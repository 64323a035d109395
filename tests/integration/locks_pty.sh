#!/usr/bin/env bash
# UUCP lock files against tpxsim's pseudo-terminal, in a lock folder of the test's own
# (TPX_LOCK_DIR): a port whose lock names a live program is refused naming it, a stale lock
# is taken over, tpx's own lock holds its PID in the HDB format while it works and goes on
# every way out (the end, Ctrl-C, a second Ctrl-C, SIGTERM), and a folder that takes no
# files is said once while the session goes on.
. "$(dirname "$0")/simlib.sh"
export TPX_LOCK_DIR=$work/lock
mkdir -p "$TPX_LOCK_DIR"
link=(--device "$work/com1" --baud 115200 --password 1234)
lock_of_sim() { echo "$TPX_LOCK_DIR/LCK..$(basename "$(readlink "$work/com1")")"; }

# A terminal program that holds the port by its lock file alone (it took neither flock nor
# TIOCEXCL): refused, naming its PID and program.
run_sim --baud 115200
lock=$(lock_of_sim)
sleep 60 &
holder=$!
printf '%10d\n' "$holder" >"$lock"
status=0
"$bin/tpx" identify "${link[@]}" >/dev/null 2>err.txt || status=$?
[ $status = 3 ] || { echo "a port locked by PID $holder: exit $status"; cat err.txt; exit 1; }
grep -qx "tpx: $work/com1: in use by PID $holder (sleep), whose lock file is $lock" err.txt || { cat err.txt; exit 1; }
[ "$(cat "$lock")" = "$(printf '%10d' "$holder")" ]
# Its program gone, the lock is stale: taken over, and gone when the session ends.
kill $holder
wait $holder || true
"$bin/tpx" identify "${link[@]}" >/dev/null
[ ! -e "$lock" ]
stop_sim

# A download paced at 9600 baud takes long enough to look at its lock and end it by signals.
set -m
for signals in INT "INT INT" TERM; do
  run_sim --baud 9600
  lock=$(lock_of_sim)
  "$bin/tpx" download --device "$work/com1" --baud 9600 --password 1234 --quiet site.usr 2>err.txt &
  tpx=$!
  for _ in $(seq 100); do [ -e "$lock" ] && break; sleep 0.05; done
  [ "$(cat "$lock")" = "$(printf '%10d' "$tpx")" ] || { echo "lock while downloading: $(cat "$lock" 2>&1)"; exit 1; }
  sleep 1
  for s in $signals; do kill -"$s" $tpx; sleep 0.2; done
  status=0
  wait $tpx || status=$?
  [ $status = 5 ] || { echo "download ended by $signals: exit $status"; cat err.txt; exit 1; }
  [ ! -e "$lock" ] || { echo "the lock stayed after $signals"; exit 1; }
  stop_sim
done
set +m

# A lock folder that takes no files: said once, and the port is opened all the same.
run_sim --baud 115200
touch "$work/file"
TPX_LOCK_DIR=$work/file/locks "$bin/tpx" identify "${link[@]}" >out.txt 2>err.txt
grep -q '^model: ' out.txt
[ "$(cat err.txt)" = "tpx: $work/file/locks takes no lock files (Not a directory): serial ports are locked against other TPX programs only, not against other serial programs" ] ||
  { echo "unexpected: $(cat err.txt)"; exit 1; }
stop_sim
[ -z "$(ls -A "$TPX_LOCK_DIR")" ] || { echo "left in the lock folder: $(ls -A "$TPX_LOCK_DIR")"; exit 1; }
echo "serial locks: ok"
