#!/usr/bin/env bash
# tpx download and tpx upload against tpxsim over real pseudo-terminals: the round trip
# restores the switch's memory except the protected fields, and faults on the line reach
# their outcomes.
. "$(dirname "$0")/simlib.sh"

start_sim() {  # dump-dir, then tpxsim options
  local dump=$1; shift
  mkdir -p "$dump"
  run_sim --baud 115200 --version 5.3Aa --basic-size 30000 --dump "$dump" "$@"
}
link=(--device "$work/com1" --baud 115200 --password 1234)

# Round trip with extension memory.
start_sim "$work/a" --ext-memory --seed 1
"$bin/tpx" download "${link[@]}" site.usr 2>err.txt >out.txt || { echo "round trip, download:"; cat err.txt; exit 1; }
# Retries are the line's business (a loaded machine may cause one); the sizes are the test's.
grep -Eq 'basic 30000 bytes, extension 8192 bytes, [0-9]+ retr' out.txt || { echo "download: $(cat out.txt)"; exit 1; }
[ "$(stat -c %s site.usr)" -eq $((140 + 30000)) ] || { echo "site.usr: $(stat -c %s site.usr) bytes"; exit 1; }
[ "$(stat -c %s site.exp)" -eq $((70 + 8192)) ] || { echo "site.exp: $(stat -c %s site.exp) bytes"; exit 1; }
stop_sim
start_sim "$work/b" --ext-memory --seed 2
"$bin/tpx" upload "${link[@]}" --yes site.usr 2>err.txt >/dev/null || { echo "round trip, upload:"; cat err.txt; exit 1; }
stop_sim
cmp "$work/a/ext.bin" "$work/b/ext.bin"
# Every difference in the basic memory lies in a protected field (records of 248 bytes from
# 5.2 on, the 8 bytes from offset 220); the header (78 bytes) is the switch's own.
{ cmp -l "$work/a/basic.bin" "$work/b/basic.bin" || true; } | awk '
  { i = $1 - 1 - 78; if (i < 0) next; r = i % 248
    if (i >= 192 * 248 || r < 220 || r >= 228) { print "unprotected byte differs: " i; bad = 1 } n++ }
  END { if (n == 0) { print "nothing differs: the fields were not kept"; bad = 1 } exit bad }'

# --verify reads the database back: equal but for the protected fields on a clean line; a
# packet the switch acknowledged but kept otherwise (a byte no checksum saw change) is exit 1
# naming the range, and the restart question comes only after the comparison.
start_sim "$work/v" --ext-memory --seed 2
"$bin/tpx" upload "${link[@]}" --yes --verify site.usr 2>err.txt >out.txt || { cat err.txt; exit 1; }
grep -qE 'basic 30000 bytes, extension 8192 bytes, 0 retries, [0-9.]+ s, read back equal in [0-9.]+ s$' out.txt
stop_sim
start_sim "$work/w" --ext-memory --seed 2 --fault packet-wrong:5
status=0; "$bin/tpx" upload "${link[@]}" --yes --verify site.usr 2>err.txt >out.txt || status=$?
[ $status -eq 1 ] || { echo "verify of a packet kept wrong: exit $status"; cat err.txt; exit 1; }
grep -qE '^tpx: upload site.usr: read back after the upload, the switch.s memory differs from the file at 1 range: basic 0x2[0-9A-F]{5}-0x2[0-9A-F]{5}$' err.txt || { cat err.txt; exit 1; }
stop_sim

# A download from a switch without extension memory takes the older extension file with it:
# the pair is always one switch's.
cp site.usr pair.usr; cp site.exp pair.exp
start_sim "$work/x" --seed 3
"$bin/tpx" download "${link[@]}" pair.usr 2>/dev/null >out.txt
grep -q 'pair.exp of the older download removed$' out.txt
[ ! -e pair.exp ]
stop_sim

# A bad block is sent again and the download completes; a refused packet likewise.
start_sim "$work/c" --fault bad-block:2
"$bin/tpx" download "${link[@]}" again.usr 2>/dev/null >out.txt
grep -q ', 1 retry, ' out.txt
stop_sim
start_sim "$work/d" --fault nak:3
"$bin/tpx" upload "${link[@]}" --yes --verbose again.usr 2>err.txt >/dev/null
grep -q 'R_NAK' err.txt
stop_sim

# An upload refused part way says that the switch now holds part of the file; one refused
# from its first packet on leaves the switch as it was and says nothing of the kind.
for at in 3 1; do
  start_sim "$work/n$at" --fault nak-always:$at
  status=0; "$bin/tpx" upload "${link[@]}" --yes --quiet again.usr 2>err.txt >/dev/null || status=$?
  stop_sim
  [ $status -eq 1 ] || { echo "an upload refused at packet $at: exit $status"; exit 1; }
  if [ $at = 3 ]; then grep -q "the switch's memory is partly written (2 packets stored)" err.txt
  elif grep -q 'partly written' err.txt; then echo "nothing was stored, yet: $(cat err.txt)"; exit 1; fi
done

# Bad blocks every time: the download fails, says why, and leaves no file.
start_sim "$work/e" --fault bad-block-always:1
if "$bin/tpx" download "${link[@]}" failed.usr 2>err.txt; then echo "a failing download succeeded"; exit 1; fi
grep -q 'DownLoad Fail!! (Retry:' err.txt
[ ! -e failed.usr ] && [ ! -e failed.usr.part~ ]
stop_sim
# Files that are not what their headers announce are refused before the login, and
# neither the file nor the switch's memory changes (the dump at start and at exit agree).
cp site.usr good.usr
head -c 20000 good.usr > short.usr
{ cat good.usr; printf 'trailing bytes'; } > padded.usr
head -c "$(stat -c %s good.usr)" /dev/urandom > random.usr
printf '\002' | dd of=random.usr conv=notrunc status=none  # a TPX560 header, as an old file would have
for f in short padded random; do
  start_sim "$work/f-$f" --seed 3
  # The first dump follows the port by a moment.
  for i in $(seq 100); do [ -e "$work/f-$f/basic.bin" ] && break; sleep 0.05; done
  cp "$work/f-$f/basic.bin" "$work/f-$f/before.bin"
  cp $f.usr $f.keep
  if "$bin/tpx" upload "${link[@]}" --yes $f.usr 2>err.txt >/dev/null; then echo "$f.usr was uploaded"; exit 1; fi
  grep -q "$f.usr" err.txt
  stop_sim
  cmp $f.usr $f.keep
  cmp "$work/f-$f/basic.bin" "$work/f-$f/before.bin"
done

# The far end hangs up during a download: it ends at once, and the file that was there stays.
start_sim "$work/g" --baud 9600 --basic-size 60000
"$bin/tpx" download --device "$work/com1" --baud 9600 --password 1234 good.usr 2>err.txt >/dev/null &
tpx=$!
sleep 3
stop_sim
t0=$(date +%s%N)
status=0; wait $tpx || status=$?
[ $status -eq 4 ] || { echo "a download whose line hung up: exit $status"; cat err.txt; exit 1; }
[ $(( ($(date +%s%N) - t0) / 1000000 )) -lt 3000 ]
grep -q 'the line was lost' err.txt
cmp good.usr site.usr
[ ! -e good.usr.part~ ] && [ ! -e good.exp.part~ ]
# A download whose line went down mid-transfer (the relay hangs up) leaves the switch in the
# transfer: the next session is let in all the same (MON first, as TpxAdmin does).
start_sim "$work/h"
"$bin/bench_line_relay" --pc "$work/cut" --switch "$work/com1" --fault hangup:pc@5000 >/dev/null &
relay=$!
for _ in $(seq 100); do [ -e "$work/cut" ] && break; sleep 0.05; done
status=0; "$bin/tpx" download --device "$work/cut" --baud 115200 --password 1234 --quiet cut.usr 2>/dev/null || status=$?
kill $relay; wait $relay
[ $status -eq 4 ] || { echo "a download whose line hung up: exit $status"; exit 1; }
"$bin/tpx" download "${link[@]}" --quiet after.usr 2>err.txt >/dev/null || { echo "the next session failed"; cat err.txt; exit 1; }
stop_sim
cmp <(tail -c +63 after.usr) "$work/h/basic.bin"
echo "transfers over pty: ok"
