#!/usr/bin/env bash
# tpx speed-dial and tpx station-names against tpxsim over real pseudo-terminals: a download,
# one line edited, an upload that stores only that line (the switch's store log shows one
# store), and a second download that gives back the edited file byte for byte. A refused
# store and a bad line end with their texts and a non-zero exit; the files stay as they were.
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

# A line that fails the checks: named, exit 2, nothing stored.
cp site.spd bad.spd
sed -i "s/^$sbin COG 4 5550100 PIZZA/$sbin COG 4 55A0100 PIZZA/" bad.spd
fails_with 2 "$bin/tpx" speed-dial upload "${link[@]}" -q bad.spd
grep -qx "tpx: speed-dial upload bad.spd: Bin No$sbin: Invalid Phone No." err.txt
# So is a line that names no bin of the table (the window would pass over it).
{ cat site.spd; printf '9999 CO 1 123 FAR\r\n'; } >far.spd
fails_with 2 "$bin/tpx" speed-dial upload "${link[@]}" -q far.spd
grep -qx 'tpx: speed-dial upload far.spd: "9999 CO 1 123 FAR" names no bin this switch.s table stores' err.txt
[ "$(stores f6)" -eq 1 ]

# Station names: the second entry gets a new name.
"$bin/tpx" station-names download "${link[@]}" -q site.snm >out.txt
grep -qE '^[0-9]+ stations read' out.txt
station=$(sed -n 2p site.snm | cut -d' ' -f1)
sed -i "2s/^.*\$/$station NEWNAM\r/" site.snm
"$bin/tpx" station-names upload "${link[@]}" -q site.snm >out.txt
grep -qE '^1 stations stored' out.txt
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

# A download that fails leaves the file that was there.
run_sim --baud 115200 --fault record-bad-always:5
fails_with 1 "$bin/tpx" speed-dial download "${link[@]}" -q site.spd
grep -q 'refused the data ten times' err.txt
[ "$(md5sum <site.spd)" = "$before" ]
[ ! -e site.spd.part~ ]
stop_sim
echo "tables over pty: ok"
