#!/usr/bin/env bash
# tpx backup, restore and diff against tpxsim on pseudo-terminals. A sites file of five sites
# (one behind tpxsim --modem, one on a COM port that names another site's device, one with a
# password file) backs up whole: each backup holds what its simulator holds (--dump), with
# manifest, report and metrics to match. Then a run with faults (wrong password, a silent
# switch, a line lost mid-download, a busy modem, a device gone): those sites fail with their
# reasons and leave no folder, the others are backed up. Then tpx diff of two backups with
# one station name edited, a restore that changes a simulator back to a backup, and --keep.
. "$(dirname "$0")/simlib.sh"
trap 'echo "backup_pty.sh: line $LINENO failed"' ERR
pids=()
# The simulators write their dumps as they end: each is waited for before the folder goes.
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
      for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# start NAME OPTIONS...: tpxsim on $work/NAME, dumping into $work/NAME.dump.
start() {
  local name=$1; shift
  rm -f "$work/$name"
  mkdir -p "$work/$name.dump"
  "$bin/tpxsim" --pty "$work/$name" --dump "$work/$name.dump" "$@" >>"$work/$name.out" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
  for _ in $(seq 100); do [ -e "$work/$name" ] && break; sleep 0.05; done
  [ -e "$work/$name" ] || { echo "tpxsim $name did not start"; exit 1; }
}
stop() {  # NAME: ends its simulator (the dump is written at exit)
  local var=pid_$1
  kill "${!var}"; wait "${!var}" 2>/dev/null || true
}
# fails_with STATUS COMMAND...: stdout to out.txt, stderr to err.txt, and exactly that exit status.
fails_with() {
  local want=$1 got=0; shift
  "$@" >out.txt 2>err.txt || got=$?
  [ "$got" -eq "$want" ] || { echo "exit $got instead of $want: $*"; cat out.txt err.txt; exit 1; }
}
# site_field SITE FIELD: a field of the site's row in out/report.json.
site_field() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print([s for s in r["sites"] if s["site"]==sys.argv[2]][0][sys.argv[3]])' \
    out/report.json "$1" "$2"
}
# same_as_dump BACKUP DUMP: the backup's files hold what the simulator holds.
same_as_dump() {
  local b=$1 d=$2
  cmp <(tail -c +63 "$b/database.usr") "$d/basic.bin"  # the user file's 62-byte prefix, then the switch's bytes
  if [ -e "$d/ext.bin" ]; then cmp <(tail -c +71 "$b/database.exp") "$d/ext.bin"; else [ ! -e "$b/database.exp" ]; fi
  diff <(awk '{ sub(/\r$/, "") } $2 != "None" {
           rest = $0; for (k = 0; k < 4; k++) sub(/^[^ ]* ?/, "", rest)
           printf "bin %d: route %s number %d phone \"%s\" name \"%s\"\n", $1, ($2 == "CO" ? "20" : "1f"),
             ($2 == "CO" ? $3 - 1 : $3), $4, rest }' "$b/speed-dial.spd") "$d/speeddial.txt"
  diff <(tr -d '\r' <"$b/station-names.snm") \
       <(sed -n 's/^slot [0-9]*: station \([0-9]*\) name "\(.*\)"$/\1 \2/p' "$d/stations.txt")
  # The manifest's sizes and digests are the files'.
  for f in database.usr speed-dial.spd station-names.snm; do
    grep -q "\"name\": \"$f\", \"bytes\": $(stat -c %s "$b/$f"), \"sha256\": \"$(sha256sum <"$b/$f" | cut -d' ' -f1)\"" \
      "$b/manifest.json" || { echo "$b/manifest.json: $f"; cat "$b/manifest.json"; exit 1; }
  done
}

fast=(--baud 115200)
start a "${fast[@]}" --seed 1 --ext-memory
start b "${fast[@]}" --seed 2
start m "${fast[@]}" --seed 3 --modem --modem-ring 200
start d "${fast[@]}" --seed 4 --password 4711
printf '4711\n' >d.pw
chmod 600 d.pw
export TPX_COM2=$work/a  # site "e" reaches a's switch through the port map: one device, two sites
cat >sites.conf <<EOF
# the service company's sites
[a]
device = $work/a
baud = 115200
password = 1234

[b]
device = $work/b
baud = 115200
password = 1234

[via-modem]
modem = $work/m
dial = 0301234567
baud = 115200
password = 1234

[d]
device = $work/d
baud = 115200
password-file = d.pw

[e]
port = COM2
baud = 115200
password = 1234
EOF
chmod 600 sites.conf

# A sites file others may read is refused while it holds a password; so are two links in one
# section, naming the line. Nothing is called (the simulators would be busy otherwise).
chmod 640 sites.conf
fails_with 2 "$bin/tpx" backup --sites sites.conf --out out
grep -qx "tpx: sites.conf: holds a password and is open to group or others (mode 0640); make it private: chmod 600 sites.conf" err.txt
chmod 600 sites.conf
{ cat sites.conf; printf '[twice]\ndevice = /dev/null\ntcp = host:4001\n'; } >two.conf
chmod 600 two.conf
fails_with 2 "$bin/tpx" backup --sites two.conf --out out
grep -qx "tpx: two.conf:$(($(wc -l <sites.conf) + 3)): \[twice\] names two links: device (line $(($(wc -l <sites.conf) + 2))) and tcp" err.txt
[ ! -e out/report.json ]

# Every site backed up.
"$bin/tpx" backup --sites sites.conf --out out --metrics metrics.prom --jobs 8 >table.txt 2>progress.txt \
  || { echo "the first run failed"; cat table.txt progress.txt; exit 1; }
head -1 table.txt | grep -q '^SITE  *STATUS  *MODEL/VERSION  *FILES  *DURATION  *REASON$'
for s in a b via-modem d e; do
  grep -qE "^$s +ok +TPX560 Office 4.1Aa +[34] +[0-9.]+ s$" table.txt || { echo "table: $s"; cat table.txt; exit 1; }
  [ "$(site_field $s status)/$(site_field $s exit_class)" = ok/0 ] || { echo "report: $s"; cat out/report.json; exit 1; }
  [ "$(readlink out/$s/latest)" = "$(site_field $s backup)" ]
  grep -q "^tpx_backup_success{site=\"$s\"} 1$" metrics.prom
  grep -q "^tpx_backup_bytes{site=\"$s\"} $(site_field $s bytes)$" metrics.prom
done
[ "$(python3 -c 'import json; print(json.load(open("out/report.json"))["status"])')" = 0 ]
for s in a b m d; do stop $s; done  # their dumps now hold the whole switch
same_as_dump out/a/latest a.dump
same_as_dump out/e/latest a.dump
same_as_dump out/b/latest b.dump
same_as_dump out/via-modem/latest m.dump
same_as_dump out/d/latest d.dump
# a and e share a device: one after the other.
a_end=$(site_field a ended); e_start=$(site_field e started)
[[ "$a_end" < "$e_start" || "$a_end" == "$e_start" ]] || { echo "a and e overlapped: $a_end, $e_start"; exit 1; }
d_success=$(sed -n 's/^tpx_backup_last_success_timestamp_seconds{site="d"} //p' metrics.prom)
[ -n "$d_success" ]
first_a=$(readlink out/a/latest)

# One station name of a changes on the switch.
start a "${fast[@]}" --seed 1 --ext-memory
link_a=(--device "$work/a" --baud 115200 --password 1234)
"$bin/tpx" station-names download "${link_a[@]}" -q names.snm >/dev/null
station=$(sed -n 3p names.snm | cut -d' ' -f1)
old_name=$(sed -n 3p names.snm | cut -d' ' -f2- | tr -d '\r')
sed -i "3s/^.*\$/$station NEWNAM\r/" names.snm
"$bin/tpx" station-names upload "${link_a[@]}" -q names.snm >/dev/null

# The run with faults, beside a that works: a wrong password, a switch that never answers, a
# call whose line drops in the middle of the database, a modem that finds the line busy, a
# device that is gone (d). Each is reported with its reason; no folder of theirs appears.
start wrong "${fast[@]}" --password 9999
start silent "${fast[@]}" --fault no-prompt
start lost --baud 9600 --modem --modem-ring 200 --modem-fault drop:4
start busy "${fast[@]}" --modem --modem-ring 200 --modem-fault busy
cat >>sites.conf <<EOF
[wrong-password]
device = $work/wrong
baud = 115200
password = 1234
[silent]
device = $work/silent
baud = 115200
password = 1234
[line-lost]
modem = $work/lost
dial = 0307654321
baud = 9600
password = 1234
[busy]
modem = $work/busy
dial = 0301111111
baud = 115200
password = 1234
EOF
fails_with 1 "$bin/tpx" backup --sites sites.conf --out out --only a --only d --only wrong-password --only silent \
  --only line-lost --only busy --metrics metrics.prom --retries 1 --retry-pause 1 --json
python3 -c 'import json,sys; json.load(open("out.txt"))'  # --json: the report on stdout
cmp out.txt out/report.json
grep -qx 'tpx: 5 of 6 sites not backed up: d, wrong-password, silent, line-lost, busy' err.txt
[ "$(site_field a status)" = ok ]
check_failure() {  # SITE EXIT_CLASS ATTEMPTS REASON-PATTERN
  [ "$(site_field "$1" status)" = failed ] && [ "$(site_field "$1" exit_class)" = "$2" ] \
    && [ "$(site_field "$1" attempts)" = "$3" ] && site_field "$1" reason | grep -q "$4" \
    || { echo "$1: $(site_field "$1" exit_class) $(site_field "$1" attempts) $(site_field "$1" reason)"; exit 1; }
  [ ! -e out/"$1" ] || { echo "$1: a folder of a site that never had a backup"; ls -la out/"$1"; exit 1; }
  [ ! -e out/"$1"/latest ] || { echo "$1: latest"; exit 1; }
  grep -q "^tpx_backup_success{site=\"$1\"} 0$" metrics.prom
}
check_failure wrong-password 1 1 'the switch refused the password'
check_failure silent 4 2 'no password prompt from the switch'
check_failure line-lost 4 2 'the line was lost (the modem said NO CARRIER)'
check_failure busy 4 2 'BUSY (the line is busy)'
[ "$(site_field d exit_class)" = 3 ]
# d's earlier backup stays, and so does the time of its last success.
[ -e out/d/latest/manifest.json ]
grep -q "^tpx_backup_last_success_timestamp_seconds{site=\"d\"} $d_success$" metrics.prom
grep -q '^tpx_backup_success{site="b"} 1$' metrics.prom  # b did not run: its lines stay
[ -z "$(find out -name '*.part~')" ] || { echo "left behind:"; find out -name '*.part~'; exit 1; }
second_a=$(readlink out/a/latest)
[ "$second_a" != "$first_a" ]

# The two backups of a differ in that one name.
fails_with 1 "$bin/tpx" diff out/a/"$first_a" out/a/"$second_a"
diff out.txt - <<EOF
database.usr: same
database.exp: same
speed-dial.spd: same
station-names.snm: 1 station differs
station $station: $old_name -> NEWNAM
EOF
fails_with 1 "$bin/tpx" diff out/a/"$first_a"/station-names.snm out/a/"$second_a"/station-names.snm
[ "$(cat out.txt)" = "station $station: $old_name -> NEWNAM" ]
"$bin/tpx" diff out/a/"$first_a" out/e/latest >out.txt  # the same switch through COM2
fails_with 1 "$bin/tpx" diff out/a/"$first_a"/database.usr out/b/latest/database.usr
grep -qE '^[0-9]+ bytes differ in [0-9]+ ranges \(file offsets 0x' out.txt
fails_with 2 "$bin/tpx" diff out/a/"$first_a" out/b/latest/database.usr

# A restore changes a back: b's database goes in first, then a's first backup is restored.
"$bin/tpx" upload "${link_a[@]}" -q --yes out/b/latest/database.usr >/dev/null
fails_with 0 "$bin/tpx" restore out/a/"$first_a" "${link_a[@]}" --yes -q
grep -qE "^restore $first_a into $work/a: database \(basic [0-9]+ bytes, extension 8192 bytes, read back equal\), speed-dial \(0 bins stored\), station-names \(1 stations stored\)$" out.txt
stop a
same_as_dump out/a/"$first_a" a.dump

# A restore checks the backup first: a file that changed stops it before any call (the
# device named does not even exist), and another model is refused with nothing written.
cp -r out/a/"$first_a" changed
printf 'X' | dd of=changed/speed-dial.spd bs=1 seek=10 conv=notrunc status=none
fails_with 2 "$bin/tpx" restore changed --device "$work/none" --password 1234 --yes
grep -q "changed/speed-dial.spd: its SHA-256 differs from the manifest's" err.txt
start lyra "${fast[@]}" --model 4
cp lyra.dump/basic.bin lyra.before
fails_with 1 "$bin/tpx" restore out/a/"$first_a" --device "$work/lyra" --baud 115200 --password 1234 --yes -q
grep -q "the switch is a TPXLYRA Office (model 4), the backup is of a TPX560 Office (model 2): nothing written" err.txt
stop lyra
cmp lyra.dump/basic.bin lyra.before
# Another software version is asked about: --no, or no answer where there is no terminal,
# writes nothing.
start newer "${fast[@]}" --version 5.3Aa --ext-memory
cp newer.dump/basic.bin newer.before
link_newer=(--device "$work/newer" --baud 115200 --password 1234 -q)
fails_with 5 "$bin/tpx" restore out/a/"$first_a" "${link_newer[@]}" --no </dev/null
grep -q 'cancelled: answered No' err.txt
fails_with 2 "$bin/tpx" restore out/a/"$first_a" "${link_newer[@]}" </dev/null
grep -q 'runs software 5.3Aa, the backup was made from 4.1Aa.*needs an answer: give --yes or --no' err.txt
stop newer
cmp newer.dump/basic.bin newer.before

# --keep 1: after a new backup of a, only that one is left.
start a "${fast[@]}" --seed 1 --ext-memory
"$bin/tpx" backup --sites sites.conf --out out --only a --keep 1 -q >/dev/null
[ "$(find out/a -mindepth 1 -maxdepth 1 -name '2*' | wc -l)" -eq 1 ]
[ -e out/a/latest/manifest.json ] || { echo "--keep 1: no latest"; exit 1; }
[ ! -e out/a/"$first_a" ] && [ ! -e out/a/"$second_a" ] || { echo "--keep 1 kept:"; ls out/a; exit 1; }
[ -e out/b/latest/manifest.json ]  # other sites are not pruned
# Ctrl-C in a run of three sites: "quick" is backed up before it, "slow" is in the middle of
# its database, "queued" waits for slow's device. One Ctrl-C: slow ends as one command does,
# queued never starts, quick's backup stays, and the report says so (exit 5). Two: tpx ends
# at once and the sites it ran remove what they staged.
start slow --baud 9600 --basic-size 60000
cat >cancel.conf <<EOF
[quick]
device = $work/a
baud = 115200
password = 1234
[slow]
device = $work/slow
baud = 9600
password = 1234
[queued]
device = $work/slow
baud = 9600
password = 1234
EOF
chmod 600 cancel.conf
for signals in 1 2; do
  rm -rf cut
  "$bin/tpx" backup --sites cancel.conf --out cut --jobs 3 --json >out.txt 2>err.txt &
  tpx=$!
  for _ in $(seq 200); do
    [ -e cut/quick/latest ] && [ -n "$(find cut/slow -name '*.part~' 2>/dev/null)" ] && break
    sleep 0.1
  done
  [ -e cut/quick/latest ] && [ -n "$(find cut/slow -name '*.part~')" ] || { echo "the run did not get going"; cat err.txt; exit 1; }
  sleep 1
  kill -INT $tpx
  # The forced end: SIGTERM after SIGINT (two SIGINTs sent back to back may reach the process
  # as one, which is the gentle cancel).
  [ "$signals" = 1 ] || kill -TERM $tpx
  status=0; wait $tpx || status=$?
  [ $status -eq 5 ] || { echo "Ctrl-C x$signals: exit $status"; cat err.txt; exit 1; }
  # The sites' processes end on their own (at once after a second Ctrl-C).
  for _ in $(seq 50); do pgrep -f -- "--out $work/cut " >/dev/null || break; sleep 0.1; done
  ! pgrep -f -- "--out $work/cut " >/dev/null || { echo "Ctrl-C x$signals: sites still running"; exit 1; }
  [ -z "$(find cut -name '*.part~')" ] || { echo "Ctrl-C x$signals left:"; find cut -name '*.part~'; exit 1; }
  [ -e cut/quick/latest/manifest.json ] || { echo "Ctrl-C x$signals: quick's backup is gone"; exit 1; }
  [ -z "$(find cut/slow cut/queued -mindepth 1 -maxdepth 1 -name '2*' -o -name latest 2>/dev/null)" ] \
    || { echo "Ctrl-C x$signals: a backup of slow or queued"; find cut; exit 1; }
  if [ "$signals" = 1 ]; then
    cmp out.txt cut/report.json
    [ "$(tail -1 err.txt)" = "tpx: cancelled" ] || { echo "Ctrl-C: stderr"; cat err.txt; exit 1; }
    python3 - cut/report.json <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
sites = {s["site"]: s for s in r["sites"]}
assert r["status"] == 5, r
assert (sites["quick"]["status"], sites["quick"]["exit_class"]) == ("ok", 0), sites["quick"]
assert (sites["slow"]["status"], sites["slow"]["exit_class"]) == ("cancelled", 5), sites["slow"]
assert (sites["queued"]["status"], sites["queued"]["reason"]) == ("cancelled", "not started"), sites["queued"]
PY
  else
    [ ! -e cut/report.json ]  # no report from a run ended at once
  fi
done
stop slow

echo "backup over pty: ok"
