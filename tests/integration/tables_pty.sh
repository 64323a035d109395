#!/usr/bin/env bash
# tpx speed-dial and tpx station-names against tpxsim over real pseudo-terminals: a download,
# one line edited, an upload that stores only that line (the switch's store log shows one
# store), and a second download that gives back the edited file byte for byte. A refused
# store, a store kept wrong (found by the read-back) and a bad line end with their texts and a
# non-zero exit; the files stay as they were.
# A hostile file is refused before anything is sent, its line shown escaped and short; a
# line lost under a download or an upload ends it at once and says so.
. "$(dirname "$0")/simlib.sh"
link=(--device "$work/com1" --baud 115200 --password 1234)
stores() { grep -c "^$1" "$work/store.log" || true; }
# fails_with STATUS COMMAND...: stdout to out.txt, stderr to err.txt, and exactly that exit status.
fails_with() {
  local want=$1 got=0; shift
  "$@" >out.txt 2>err.txt || got=$?
  [ "$got" -eq "$want" ] || { echo "exit $got instead of $want: $*"; cat err.txt; exit 1; }
}

run_sim --baud 115200 --seed 3 --store-log "$work/store.log"

# Speed dial: the first empty bin becomes a group route.
"$bin/tpx" speed-dial download "${link[@]}" -q site.spd >out.txt
grep -qE '^800 bins read \([0-9.]+ s\)$' out.txt
[ "$(wc -l <site.spd)" -eq 800 ]
sbin=$(grep -a -m1 ' None' site.spd | cut -d' ' -f1)
sed -i "s/^$sbin None\r\$/$sbin COG 4 5550100 PIZZA\r/" site.spd
grep -q "^$sbin COG 4 5550100 PIZZA" site.spd
"$bin/tpx" speed-dial upload "${link[@]}" -q site.spd >out.txt
grep -qE '^1 bins stored' out.txt
[ "$(stores f6)" -eq 1 ]
grep -q "^f6 $(printf '%02x %02x' $((sbin >> 8)) $((sbin & 255))) 04 1f 35 35 35" "$work/store.log"
"$bin/tpx" speed-dial download "${link[@]}" -q again.spd >/dev/null
cmp site.spd again.spd

# Files that fail the checks: the line named and shown escaped, exit 2, and nothing sent: the
# check comes before the link is even opened (a device that does not exist is not reached).
nolink=(--device "$work/no-such-device" --password 1234)
check_refused() {  # FILE LINE TEXT: refused before the link, and on the real link nothing stored
  fails_with 2 "$bin/tpx" speed-dial upload "${nolink[@]}" -q "$1"
  grep -qxF "tpx: speed-dial upload $1: line $2: $3" err.txt || { echo "$1:"; cat err.txt; exit 1; }
  [ "$(wc -c <err.txt)" -lt 300 ] || { echo "$1: a long error line"; exit 1; }
}
cp site.spd bad.spd
sed -i "s/^$sbin COG 4 5550100 PIZZA/$sbin COG 4 55A0100 PIZZA/" bad.spd
line=$(grep -n "^$sbin " bad.spd | cut -d: -f1)
check_refused bad.spd "$line" "Bin No$sbin: Invalid Phone No.: \"$sbin COG 4 55A0100 PIZZA\""
{ cat site.spd; printf '9999 CO 1 123 FAR\r\n'; } >far.spd
check_refused far.spd 801 'Bin No9999: no such bin (the tables have bins 21 to 99 or 200 to 999): "9999 CO 1 123 FAR"'
printf '200 None\r201 CO 11 555 CRONLY\r' >cronly.spd
check_refused cronly.spd 1 'a CR inside the line (lines end with LF or CR LF): "200 None\r201 CO 11 555 CRONLY\r"'
printf '200 CO 1 555 BEL\a\r\n' >bel.spd
check_refused bel.spd 1 'the character "\x07" is not one the table holds: "200 CO 1 555 BEL\x07"'
printf '200 None\r\n201 CO 1 555 \033[2J\r\n' >esc.spd
check_refused esc.spd 2 'the character "\x1b" is not one the table holds: "201 CO 1 555 \x1b[2J"'
printf '200 CO 1 555 SEVENTEEN LETTERS\r\n' >long.spd
check_refused long.spd 1 'Bin No200: Invalid Name (at most 16 characters): "200 CO 1 555 SEVENTEEN LETTERS"'
printf '200 None\r\n201 CO 1 555 CUT' >cut.spd
check_refused cut.spd 2 'the last line has no line end (is the file cut short?): "201 CO 1 555 CUT"'
printf '200 None\r\n200 CO 1 555\r\n' >twice.spd
check_refused twice.spd 2 'Bin No200: a second line for this bin (the first is line 1): "200 CO 1 555"'
# A 100 MB line: refused at once, in little memory, with 80 characters of it shown.
{ printf '200 CO 1 555 '; head -c 100000000 /dev/zero | tr '\0' 'A'; printf '\r\n'; } >huge.spd
/usr/bin/time -v "$bin/tpx" speed-dial upload "${nolink[@]}" -q huge.spd >out.txt 2>err.txt && exit 1
grep -qxF "tpx: speed-dial upload huge.spd: line 1: the line is 100000013 characters long (at most 99): \"200 CO 1 555 $(printf 'A%.0s' $(seq 67))...\"" err.txt
kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' err.txt)
echo "speed-dial upload of a 100 MB line: peak $kb kB"
[ "$kb" -lt 65536 ]
rm -f huge.spd
# A bin of another model's table passes before the login and is refused once the switch
# has said what it is, before its table is read.
printf '21 CO 3 123\r\n' >lyra.spd
fails_with 2 "$bin/tpx" speed-dial upload "${link[@]}" -q lyra.spd
grep -qxF 'tpx: speed-dial upload lyra.spd: line 1: Bin No21: no such bin (this switch'"'"'s table has bins 200 to 999): "21 CO 3 123"' err.txt
[ "$(stores f6)" -eq 1 ]
# Lower-case letters are stored as typing would put them: in upper case.
sed "s/^$sbin COG 4 5550100 PIZZA/$sbin cog 4 5550100 pizza p/" site.spd >lower.spd
"$bin/tpx" speed-dial upload "${link[@]}" -q lower.spd >out.txt
grep -qE '^1 bins stored' out.txt
grep -q "^f6 $(printf '%02x %02x' $((sbin >> 8)) $((sbin & 255))) 04 1f 35 35 35 .* 50 49 5a 5a 41 20 50 00" "$work/store.log"
"$bin/tpx" speed-dial download "${link[@]}" -q site.spd >/dev/null
grep -q "^$sbin COG 4 5550100 PIZZA P"$'\r'"\$" site.spd

# Station names: the second entry gets a new name.
"$bin/tpx" station-names download "${link[@]}" -q site.snm >out.txt
grep -qE '^[0-9]+ stations read' out.txt
station=$(sed -n 2p site.snm | cut -d' ' -f1)
sed -i "2s/^.*\$/$station NEWNAM\r/" site.snm
"$bin/tpx" station-names upload "${link[@]}" -q site.snm >out.txt
grep -qE '^1 stations stored' out.txt
[ "$(stores f4)" -eq 1 ]
# A station the switch does not have: found once its stations are read, nothing stored.
{ cat site.snm; printf '9998 GHOST\r\n'; } >ghost.snm
fails_with 2 "$bin/tpx" station-names upload "${link[@]}" -q ghost.snm
grep -qF ': Station 9998: the switch has no such station: "9998 GHOST"' err.txt
printf '100 EIGHTCHR\r\n' >long.snm
fails_with 2 "$bin/tpx" station-names upload "${nolink[@]}" -q long.snm
grep -qxF 'tpx: station-names upload long.snm: line 1: Station 100: Invalid Name (at most 7 characters): "100 EIGHTCHR"' err.txt
[ "$(stores f4)" -eq 1 ]
"$bin/tpx" station-names download "${link[@]}" -q again.snm >/dev/null
cmp site.snm again.snm
stop_sim

# A switch that refuses the store: its text, exit 1, the file as it was.
run_sim --baud 115200 --seed 3 --fault store-nak:1
before=$(md5sum <site.spd)
fails_with 1 "$bin/tpx" speed-dial upload "${link[@]}" -q site.spd
grep -qx "tpx: speed-dial upload site.spd: bin $sbin: TPX:_NAK (0 bins stored before)" err.txt
[ ! -s out.txt ]
[ "$(md5sum <site.spd)" = "$before" ]
stop_sim

# A store the switch acknowledged but kept with a character changed, as a byte lost on the
# line leaves it: the table read back (two reads that agree) shows an entry that is neither
# the file's nor the one before; it is stored once more and read back again, exit 0, and the
# switch then holds the file's entries (a second upload finds nothing to store).
for t in "speed-dial spd bins" "station-names snm stations"; do
  set -- $t
  run_sim --baud 115200 --seed 3 --fault store-wrong:1
  "$bin/tpx" $1 upload "${link[@]}" site.$2 >out.txt 2>err.txt || { cat err.txt; exit 1; }
  grep -q "the line changed what was stored: storing 1 $3 again" err.txt || { cat err.txt; exit 1; }
  grep -qx "1 $3 stored (.*)" out.txt
  "$bin/tpx" $1 upload "${link[@]}" -q site.$2 >out.txt
  grep -qx "0 $3 stored (.*)" out.txt || { cat out.txt; exit 1; }
  stop_sim
  # A store kept as no text cannot be read as text again: the read back takes it as the
  # switch's (the same through ten refusals), stores it anew, and the switch holds the file.
  run_sim --baud 115200 --seed 3 --fault store-no-text:1
  "$bin/tpx" $1 upload "${link[@]}" site.$2 >out.txt 2>err.txt || { cat err.txt; exit 1; }
  grep -q "the line changed what was stored: storing 1 $3 again" err.txt || { cat err.txt; exit 1; }
  "$bin/tpx" $1 download "${link[@]}" -q back.$2
  cmp site.$2 back.$2
  stop_sim
done

# No checksum guards a record: a download reads the table until two reads agree. A digit of a
# bin changed on the first read (a third read settles it) still gives the switch's table; a
# bin that differs on every read is exit 1 naming it, the file as it was.
for table in speed-dial station-names; do
  ext=spd; [ $table = station-names ] && ext=snm
  run_sim --baud 115200 --seed 3
  "$bin/tpx" $table download "${link[@]}" -q clean.$ext >/dev/null
  stop_sim
  run_sim --baud 115200 --seed 3 --fault record-flip:7
  "$bin/tpx" $table download "${link[@]}" -q noisy.$ext >out.txt 2>err.txt || { cat err.txt; exit 1; }
  cmp clean.$ext noisy.$ext
  cp clean.$ext kept.$ext
  stop_sim
  run_sim --baud 115200 --seed 3 --fault record-flip-every:7
  fails_with 1 "$bin/tpx" $table download "${link[@]}" -q kept.$ext
  grep -qE "three reads of the table disagree \((Bin No|Station |bin |station )?[^)]*\): the line changes bytes" err.txt || { cat err.txt; exit 1; }
  cmp clean.$ext kept.$ext
  stop_sim
done

# A station record spoilt on the first read (it names station 9997): the file seems to name a
# station the switch lacks, so the table is read once more before anything is said, and the
# upload goes on. A station the switch really lacks is still refused after the second read.
run_sim --baud 115200 --seed 3 --fault record-wrong:2
"$bin/tpx" station-names upload "${link[@]}" -q site.snm >out.txt 2>err.txt || { cat err.txt; exit 1; }
grep -qE '^1 stations stored' out.txt
fails_with 2 "$bin/tpx" station-names upload "${link[@]}" -q ghost.snm
grep -qF ': Station 9998: the switch has no such station: "9998 GHOST"' err.txt
stop_sim

# The line lost in the middle of a download: exit 4 within two seconds (nothing is played on
# the dead line), the file as it was.
run_sim --baud 9600 --seed 3
"$bin/tpx" speed-dial download --device "$work/com1" --baud 9600 --password 1234 -q site.spd >out.txt 2>err.txt &
tpx=$!
sleep 3
start=$(date +%s%N)
stop_sim
status=0; wait $tpx || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "table download: lost line reported after ${took} ms"
[ $status -eq 4 ] || { echo "lost line: exit $status"; cat err.txt; exit 1; }
grep -qx "tpx: $work/com1: the line was lost (the device hung up or went away)" err.txt
[ "$took" -lt 2000 ]
[ "$(md5sum <site.spd)" = "$before" ]
# ... and in the middle of an upload (the switch holds its answer to the third store): how
# many entries had been stored.
sed 's/ None\r$/ COG 4 5550100 LOST\r/' site.spd >many.spd
run_sim --baud 115200 --seed 3 --fault store-silent:3 --store-log "$work/store2.log"
"$bin/tpx" speed-dial upload "${link[@]}" -q many.spd >out.txt 2>err.txt &
tpx=$!
for _ in $(seq 300); do [ "$(grep -c '^f6' "$work/store2.log" 2>/dev/null || true)" -ge 3 ] && break; sleep 0.1; done
stop_sim
status=0; wait $tpx || status=$?
[ $status -eq 4 ] || { echo "lost line in an upload: exit $status"; cat err.txt; exit 1; }
grep -qx "tpx: $work/com1: the line was lost (the device hung up or went away) (2 bins stored before)" err.txt ||
  { cat err.txt; exit 1; }

# A download that fails leaves the file that was there.
run_sim --baud 115200 --fault record-bad-always:5
fails_with 1 "$bin/tpx" speed-dial download "${link[@]}" -q site.spd
grep -qx "tpx: speed-dial download site.spd: the switch holds what is no text for bin 204 (sent the same through ten refusals); upload a file to store it anew" err.txt ||
  { cat err.txt; exit 1; }
[ "$(md5sum <site.spd)" = "$before" ]
[ ! -e site.spd.part~ ]
stop_sim
echo "tables over pty: ok"
