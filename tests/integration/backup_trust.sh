#!/usr/bin/env bash
# What tpx restore, diff, backup check and list make of backup folders someone else may have
# touched, and what a run reports when it cannot tell the truth: one real backup of tpxsim,
# then folders spoiled one way at a time (an unlisted extension database, links, a FIFO, a
# sparse file, a manifest that disagrees with itself or its signature). Each is refused
# before any call, without hanging; the switch is compared live; a run beside another one
# skips its site and leaves its report alone; files are private whatever the umask.
. "$(dirname "$0")/simlib.sh"
trap 'echo "backup_trust.sh: line $LINENO failed"' ERR

# fails_with STATUS COMMAND...: stdout to out.txt, stderr to err.txt, and exactly that exit status.
fails_with() {
  local want=$1 got=0; shift
  timeout 60 "$@" >out.txt 2>err.txt || got=$?
  [ "$got" -eq "$want" ] || { echo "exit $got instead of $want: $*"; cat out.txt err.txt; exit 1; }
}
mode() { stat -c %a "$1"; }

umask 022
run_sim --baud 115200 --ext-memory --seed 5
link=(--device "$work/com1" --baud 115200 --password 1234)
head -c 32 /dev/urandom | base64 >key
chmod 600 key
"$bin/tpx" backup "${link[@]}" --out out --name acme --sign-key key -q >/dev/null
b=out/acme/$(readlink out/acme/latest)
mkdir keep; cp -a "$b" keep/  # retention removes it from out later
# Customer data is private whatever the umask; the metrics file alone is for others to read.
[ "$(mode out)/$(mode out/acme)/$(mode "$b")" = 700/700/700 ] || { echo "folder modes"; ls -la out out/acme; exit 1; }
for f in "$b"/* out/report.json; do [ "$(mode "$f")" = 600 ] || { echo "$f: mode $(mode "$f")"; exit 1; }; done
[ -e "$b/manifest.sig" ]

# check and list of a good folder; diff against the live switch finds it unchanged.
fails_with 0 "$bin/tpx" backup check out --sign-key key --metrics check.prom
grep -qx 'checked 1 backup of 1 site: all agree with their manifests, every manifest signed with the key' out.txt
grep -qx 'tpx_backup_check_failures{site="acme"} 0' check.prom
[ "$(mode check.prom)" = 644 ]
fails_with 0 "$bin/tpx" backup list out --json
python3 -c 'import json,sys; l=json.load(open("out.txt")); assert len(l)==1 and l[0]["status"]=="ok" and l[0]["files"]==4, l'
fails_with 0 "$bin/tpx" diff "$b" "${link[@]}" -q
grep -qx 'station-names.snm: same' out.txt

# The switch changes: diff with the live switch names the station, and makes no backup.
"$bin/tpx" station-names download "${link[@]}" -q names.snm >/dev/null
station=$(sed -n 2p names.snm | cut -d' ' -f1)
sed -i "2s/^.*\$/$station LIVE\r/" names.snm
"$bin/tpx" station-names upload "${link[@]}" -q names.snm >/dev/null
fails_with 1 "$bin/tpx" diff "$b" "${link[@]}" -q
grep -q "^station $station: .* -> LIVE$" out.txt
[ "$(ls out/acme | grep -c '^2')" = 1 ]

# Spoiled copies of the backup: restore (to a device that does not even exist), diff and
# check each refuse them, naming the file, within the time limit of fails_with.
stamp=$(basename "$b")
spoil() {  # NAME COMMAND: a fresh copy of the backup at s/NAME/acme/STAMP, then COMMAND in it
  rm -rf "s/$1"; mkdir -p "s/$1/acme"; cp -a "$b" "s/$1/acme/$stamp"
  (cd "s/$1/acme/$stamp" && eval "$2")
}
refused() {  # NAME PATTERN [key]: restore, diff and check all refuse the spoiled copy
  local f=s/$1/acme/$stamp key=()
  [ "${3:-}" = key ] && key=(--sign-key key)
  fails_with 2 "$bin/tpx" restore "$f" --device "$work/none" --password 1234 --yes "${key[@]}"
  grep -q -- "$2" err.txt || { echo "restore $1:"; cat err.txt; exit 1; }
  fails_with 2 "$bin/tpx" diff "$b" "$f" "${key[@]}"
  grep -q -- "$2" err.txt || { echo "diff $1:"; cat err.txt; exit 1; }
  fails_with 1 "$bin/tpx" backup check "s/$1" "${key[@]}"
  grep -q -- "$2" out.txt || { echo "check $1:"; cat out.txt; exit 1; }
}
spoil unlisted 'cp database.usr database.exp.new; rm database.exp; mv database.exp.new DATABASE.EXP'
refused unlisted 'DATABASE.EXP: not listed in the manifest'
spoil noext 'rm database.exp; python3 -c "
import json; m = json.load(open(\"manifest.json\")); m[\"files\"] = [f for f in m[\"files\"] if f[\"name\"] != \"database.exp\"]
open(\"manifest.json\", \"w\").write(json.dumps(m))"'
refused noext 'the switch has extension memory, but no extension database is listed'
spoil zero 'rm speed-dial.spd; ln -s /dev/zero speed-dial.spd'
refused zero 'speed-dial.spd: it is a symbolic link (not followed here)'
spoil outside 'rm speed-dial.spd; ln -s "$work/names.snm" speed-dial.spd'
refused outside 'speed-dial.spd: it is a symbolic link'
spoil fifo 'rm station-names.snm; mkfifo station-names.snm'
refused fifo 'station-names.snm: it is a named pipe (FIFO)'
spoil manifestzero 'rm manifest.json; ln -s /dev/zero manifest.json'
refused manifestzero 'manifest.json: it is a symbolic link'
spoil sparse 'truncate -s 3G database.usr'
t0=$(date +%s%N)
refused sparse 'database.usr: 3221225472 bytes, the manifest says'
[ $(( ($(date +%s%N) - t0) / 1000000 )) -lt 3000 ] || { echo "the sparse file was read"; exit 1; }
spoil resigned 'sed -i "s/\"version\": \"[^\"]*\"/\"version\": \"9.9Zz\"/" manifest.json'
refused resigned 'its signature does not match' key
# Without the key the same manifest is still checked against its files; with it, the
# unsigned copy is refused.
spoil unsigned 'rm manifest.sig'
fails_with 1 "$bin/tpx" backup check s/unsigned --sign-key key
grep -q 'not signed' out.txt
grep -qx 'tpx: 1 of 1 backups do not agree with their manifests' err.txt
fails_with 0 "$bin/tpx" backup check s/unsigned
grep -q 'guards against accidents only' out.txt
fails_with 2 "$bin/tpx" restore "s/unsigned/acme/$stamp" --sign-key key --device "$work/none" --password 1234
grep -q 'not signed' err.txt
fails_with 2 "$bin/tpx" diff "$b" nothing-here
grep -qx 'tpx: nothing-here: no such file or folder' err.txt
# A signed backup renamed to look newer, or kept under another site, is no backup of that
# time or site; a backup folder whose manifest went is broken, not passed over; a folder
# with no backups at all is no good folder of backups.
mkdir -p s/replay/bob; cp -a "$b" s/replay/bob/20991231T235959Z; ln -s 20991231T235959Z s/replay/bob/latest
fails_with 2 "$bin/tpx" restore s/replay/bob/latest --sign-key key --device "$work/none" --password 1234
grep -q "a backup started at .*, in a folder named 20991231T235959Z" err.txt
mkdir -p s/moved/bob; cp -a "$b" "s/moved/bob/$stamp"
fails_with 1 "$bin/tpx" backup check s/moved --sign-key key
grep -q 'a backup of site "acme", kept under bob' out.txt
spoil nomanifest 'rm manifest.json manifest.sig'
fails_with 1 "$bin/tpx" backup check s/nomanifest
grep -q "manifest.json: missing" out.txt
fails_with 2 "$bin/tpx" backup check conf-none
fails_with 2 "$bin/tpx" backup check "$work/home"
grep -q 'holds no backups of tpx backup' err.txt
# A database read from a switch without extension memory never goes alone into one with it.
spoil noextmem 'rm database.exp manifest.sig; python3 -c "
import json; m = json.load(open(\"manifest.json\")); m[\"files\"] = [f for f in m[\"files\"] if f[\"name\"] != \"database.exp\"]
m[\"extension_memory\"] = False; open(\"manifest.json\", \"w\").write(json.dumps(m))"'
fails_with 1 "$bin/tpx" restore "s/noextmem/acme/$stamp" "${link[@]}" --yes -q --only database
grep -q 'the switch has extension memory, the backup was made from one without it: nothing written' err.txt

# A run beside another one: the site it holds is skipped, not failed, and neither its
# metrics nor the other run's report change.
"$bin/tpx" backup "${link[@]}" --out out --name acme --metrics m.prom -q >/dev/null
cp out/report.json report.before; cp m.prom m.before
flock -o out/acme/.lock sleep 30 & holder=$!
flock -o out/.run.lock sleep 30 & runner=$!
sleep 0.3
fails_with 0 "$bin/tpx" backup "${link[@]}" --out out --name acme --metrics m.prom --json
python3 -c 'import json,sys; r=json.load(open("out.txt")); s=r["sites"][0]; assert s["status"]=="skipped" and "running elsewhere" in s["reason"], s'
cmp out/report.json report.before
cmp m.prom m.before
grep -q 'report.json is left to the other tpx backup' err.txt
pkill -P $holder; pkill -P $runner; wait $holder $runner 2>/dev/null || true

# A report or metrics file that cannot be written takes the earlier one with it.
mkdir m.prom.tmp~
fails_with 1 "$bin/tpx" backup "${link[@]}" --out out --name acme --metrics m.prom -q
[ ! -e m.prom ] || { echo "a stale metrics file stayed"; exit 1; }
grep -q 'm.prom.tmp~.*the earlier m.prom is removed' err.txt
rmdir m.prom.tmp~

# Retention by age keeps the newest of each day; a site that never had a backup leaves no
# folder behind when it fails.
for d in 20261201T010000Z 20261201T020000Z 20261202T010000Z; do
  cp -a "$b" "out/acme/$d"; rm "out/acme/$d/manifest.sig"
  python3 - "out/acme/$d/manifest.json" "$d" <<'PY'
import json, sys
m = json.load(open(sys.argv[1])); d = sys.argv[2]
m["started"] = f"{d[0:4]}-{d[4:6]}-{d[6:8]}T{d[9:11]}:{d[11:13]}:{d[13:15]}Z"
open(sys.argv[1], "w").write(json.dumps(m))
PY
done
"$bin/tpx" backup "${link[@]}" --out out --name acme --keep-daily 2 --json -q >out.txt
python3 -c '
import json; s = json.load(open("out.txt"))["sites"][0]
assert {"20261201T010000Z", "20261201T020000Z"} <= set(s["pruned"]) and "20261202T010000Z" not in s["pruned"], s'
[ "$(ls out/acme | grep -c '^2')" = 2 ] || { echo "--keep-daily 2 left:"; ls out/acme; exit 1; }
fails_with 1 "$bin/tpx" backup --device "$work/none" --password 1234 --out out --name never --retries 0
[ ! -e out/never ] || { echo "a failed site left a folder"; ls -la out/never; exit 1; }
# A usage error makes no folder.
fails_with 2 "$bin/tpx" backup --sites missing.conf --out newout
[ ! -e newout ]
# --check-sites reaches, logs in to and identifies each site and writes nothing; a relative
# device is beside the sites file; a site without a password is told to give it there.
mkdir -p conf elsewhere
cat >conf/sites.conf <<EOF
[rel]
device = ../com1
baud = 115200
password = 1234
[nopw]
device = ../com1
baud = 115200
EOF
chmod 600 conf/sites.conf
(cd elsewhere && fails_with 1 "$bin/tpx" backup --sites ../conf/sites.conf --check-sites --json)
python3 - elsewhere/out.txt <<'PY'
import json, sys
s = {x["site"]: x for x in json.load(open(sys.argv[1]))["sites"]}
assert s["rel"]["status"] == "ok" and s["rel"]["model"] is not None, s["rel"]
assert s["nopw"]["status"] == "failed" and "password-file in the site's section" in s["nopw"]["reason"], s["nopw"]
PY
[ -z "$(ls elsewhere | grep -v -e out.txt -e err.txt)" ] || { echo "--check-sites wrote:"; ls elsewhere; exit 1; }
# diff against the switch as a sites file calls it.
fails_with 1 "$bin/tpx" diff "keep/$stamp" --sites conf/sites.conf --site rel -q
grep -q "^station $station: .* -> LIVE$" out.txt
fails_with 2 "$bin/tpx" diff "keep/$stamp" --sites conf/sites.conf
grep -qx 'tpx: conf/sites.conf has no site \[acme\] (the backup'"'"'s)' err.txt
stop_sim

echo "backup trust: ok"
