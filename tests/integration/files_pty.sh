#!/usr/bin/env bash
# What tpx promises about the user's files when a command fails, against tpxsim on real
# pseudo-terminals: staging names that are never written through, a second signal that still
# removes the staged file, a file of another kind refused, a crafted run-length file refused
# within bounded memory, and a simulator that is ready again after an upload broken off.
. "$(dirname "$0")/simlib.sh"

link=(--device "$work/com1" --baud 9600 --password 1234)
fast=(--device "$work/com1" --baud 115200 --password 1234)
fail() { echo "FAIL: $*"; [ -f err.txt ] && cat err.txt; exit 1; }
staged() { ls ./*~ 2>/dev/null || true; }

# A download killed outright leaves its staging file (what the next run must deal with).
# Ctrl-C, then a second signal before the cancel is done: the program ends at once, the file
# that was there stays and nothing staged is left.
run_sim --baud 9600 --version 5.3Aa --basic-size 60000
printf 'the site file' >site.usr
"$bin/tpx" download "${link[@]}" --quiet site.usr 2>err.txt &
tpx=$!
sleep 3
kill -KILL $tpx
wait $tpx 2>/dev/null || true
[ -e site.usr.part~ ] || fail "a killed download left no staging file (the case is not shown)"
[ "$(cat site.usr)" = "the site file" ] || fail "a killed download changed the user file"
printf 'stale' >>site.usr.part~
"$bin/tpx" download "${link[@]}" --quiet site.usr 2>err.txt &
tpx=$!
# The next download stages the same file anew (the stale one removed), and is then stopped.
for _ in $(seq 100); do [ -e site.usr.part~ ] && ! grep -q stale site.usr.part~ && break; sleep 0.1; done
! grep -q stale site.usr.part~ || fail "the next download did not stage anew"
sleep 1
kill -INT $tpx
kill -TERM $tpx
status=0; wait $tpx || status=$?
[ $status -eq 5 ] || fail "Ctrl-C then SIGTERM: exit $status"
[ "$(cat site.usr)" = "the site file" ] || fail "Ctrl-C then SIGTERM changed the user file"
[ -z "$(staged)" ] || fail "Ctrl-C then SIGTERM left: $(staged)"
stop_sim

# A staging file a killed run left is removed by the next download of the same file; a link
# planted at a staging name is removed, never written through.
run_sim --baud 115200 --version 5.3Aa --basic-size 60000 --ext-memory
printf 'half a download' >site.usr.part~
"$bin/tpx" download "${fast[@]}" --quiet site.usr 2>err.txt || fail "the download after a killed one"
[ "$(stat -c %s site.usr)" -eq $((140 + 60000)) ] || fail "the download after a killed one is not complete"
[ -z "$(staged)" ] || fail "left behind: $(staged)"
printf 'somebody else' >victim.txt
ln -s victim.txt again.usr.part~
ln -s "$work/created-through-a-link" again.exp.part~
"$bin/tpx" download "${fast[@]}" --quiet again.usr 2>err.txt || fail "a download past planted links"
[ "$(cat victim.txt)" = "somebody else" ] || fail "a planted link was written through"
[ ! -e "$work/created-through-a-link" ] || fail "a dangling planted link created its target"
cmp -s again.usr site.usr && cmp -s again.exp site.exp || fail "the download past planted links differs"
[ -z "$(staged)" ] || fail "left behind: $(staged)"

# A file of another kind is refused before the link opens, naming the kind expected.
printf '201 0 1 5551234\r\n' >t.spd
cp t.spd t.keep
for cmd in "download t.spd" "upload --yes t.spd" "speed-dial download site.usr" "station-names upload site.usr"; do
  status=0
  # shellcheck disable=SC2086
  "$bin/tpx" $cmd "${fast[@]}" 2>err.txt || status=$?
  [ $status -eq 2 ] || fail "tpx $cmd: exit $status"
  grep -q 'give a \.\(usr\|spd\|snm\) file' err.txt || fail "tpx $cmd does not say which file it takes"
done
cmp -s t.spd t.keep && cmp -s site.usr again.usr || fail "a refused file was changed"
stop_sim

# The simulator's own version is a real one: a file downloaded from it uploads back without
# the "Unknown" question (no --yes, and no terminal to ask on). The upload's progress (lines
# in a log, one every 5 s) counts no retry on a clean run.
run_sim --baud 9600 --basic-size 12000
"$bin/tpx" download "${link[@]}" --quiet plain.usr 2>err.txt || fail "download from a default simulator"
"$bin/tpx" upload "${link[@]}" plain.usr </dev/null 2>err.txt || fail "an upload to a default simulator"
grep -q '% (' err.txt || fail "the upload showed no progress line"
! grep -q 'retr' err.txt || fail "a clean upload's progress counts retries"
stop_sim

# An upload killed in the middle (a TPX-RVII at 9600 baud goes byte by byte, so the kill
# lands inside a packet or between two): the next command gets the console at once.
run_sim --baud 9600 --model 3 --version 1.4Aa --basic-size 8000
"$bin/tpx" download "${link[@]}" --quiet rvii.usr 2>err.txt || fail "download from the TPX-RVII"
"$bin/tpx" upload "${link[@]}" --yes --quiet rvii.usr 2>err.txt &
tpx=$!
sleep 3
kill -KILL $tpx
wait $tpx 2>/dev/null || true
"$bin/tpx" identify "${link[@]}" --quiet >id.txt 2>err.txt || fail "identify after an upload was cut off"
grep -q '^model: *3 ' id.txt || fail "identify after an upload was cut off: $(cat id.txt)"
stop_sim

# upload --partial says what the LCR area put into the switch: the shipped table's TPX-LYRA
# range is 4096 basic and 1024 extension bytes.
run_sim --baud 115200 --model 4 --version 2.1Aa --ext-memory
"$bin/tpx" download "${fast[@]}" --quiet lyra.usr 2>err.txt || fail "download from the TPX-LYRA"
"$bin/tpx" upload "${fast[@]}" --yes --partial lyra.usr >out.txt 2>err.txt || fail "LCR upload"
grep -q 'LCR area: basic 4096 bytes, extension 1024 bytes, 0 retries' out.txt || fail "LCR upload said: $(cat out.txt)"
stop_sim

# A crafted old-format file: a header announcing 1000 bytes, then 10 MB of FF FF pairs that
# would stand for 1.3 GB. Refused before the link opens, in little memory.
{ printf '\002%s' '5.3Aa'; printf '\000\000\003\350'; head -c 68 /dev/zero
  head -c 10000000 /dev/zero | tr '\0' '\377'; } >crafted.usr
status=0
/usr/bin/time -f '%M' -o rss.txt "$bin/tpx" upload "${link[@]}" --yes crafted.usr 2>err.txt || status=$?
[ $status -eq 2 ] || fail "the crafted file: exit $status"
grep -q 'more than the 1000 bytes of data its header announces' err.txt || fail "the crafted file's refusal"
rss=$(tail -1 rss.txt)
echo "crafted $(stat -c %s crafted.usr)-byte file refused with a peak of ${rss} KB"
[ "$rss" -lt 65536 ] || fail "the crafted file took ${rss} KB"

echo "files over pty: ok"
