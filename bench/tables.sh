#!/usr/bin/env bash
# The speed-dial table against the line-rate limit: tpx speed-dial download and upload of a
# full table (800 bins, each holding a number) through the real serial layer, with tpxsim
# pacing at 9600 and 115200 baud.
#
#   bench/tables.sh [BUILD_DIR]          (BAUDS="9600 115200" by default)
#
# The limit is the table's bytes at 10 bits each. A record leaves only after the answer to
# the one before, so the two directions take turns and their bytes add up:
#   download  0xF9 0x0A 0xF7, then 800 x (46-byte record + ACK), then 0xF2; twice, since no
#             checksum guards a record and a table is taken as read when two reads agree
#   upload    800 x (0xF6 + 46-byte record + ACK)
# The time is the command's own figure: request to end of the table of each read (download),
# first store to the last answer (upload). CPU is the whole command's (logins, closing and,
# for an upload, the download before it included), as a share of the command's wall time.
#
# The floor is bench_table_floor on the same rig: a client that logs in and moves the same
# records in one poll loop and does nothing else (a download's two reads too). Its time is
# what the pseudo-terminal and tpxsim's pacing cost by themselves; "floor" gives tpx's time
# as a ratio of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build}/bin
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
export TPX_HOME=$work/home XDG_CONFIG_HOME=$work/config
cd "$work"

startsim() {  # baud, seed
  rm -f com1
  "$bin/tpxsim" --pty "$work/com1" --baud "$1" --speed-fill 100 --seed "$2" >sim.out &
  sim=$!
  for _ in $(seq 100); do [ -e com1 ] && break; sleep 0.05; done
}

stopsim() {
  kill $sim; wait $sim 2>/dev/null || true
  sim=""
}

run() {  # baud, action, seed
  local baud=$1 action=$2 seed=$3
  startsim "$baud" "$seed"
  local floor frows
  read -r frows floor < <("$bin/bench_table_floor" "$work/com1" "$action")
  stopsim
  [ "$frows" = 800 ] || { echo "floor client: expected 800 bins, got $frows"; exit 1; }
  startsim "$baud" "$seed"
  TIMEFORMAT='%R %U %S'
  { time "$bin/tpx" speed-dial "$action" --device "$work/com1" --baud "$baud" --password 1234 -q full.spd \
      >out.txt ; } 2>cpu.txt
  stopsim
  local rows secs cpu wall bytes
  read -r rows secs < <(sed -n 's/^\([0-9]*\) bins [a-z]* (\([0-9.]*\) s)$/\1 \2/p' out.txt)
  [ "$rows" = 800 ] || { echo "expected 800 bins, got: $(cat out.txt)"; exit 1; }
  read -r wall cpu < <(awk '{print $1, $2 + $3}' cpu.txt)
  if [ "$action" = download ]; then bytes=$((2 * (3 + 800 * 47 + 1))); else bytes=$((800 * 48)); fi
  awk -v a="$action" -v b="$baud" -v s="$secs" -v n="$bytes" -v c="$cpu" -v w="$wall" -v f="$floor" 'BEGIN {
    l = n * 10 / b
    printf "%-8s 800 bins at %6d baud: %6.2f s; line-rate limit %6.2f s (%d bytes); ratio %.3f; floor %6.2f s, tpx/floor %.3f; CPU %.2f s in %.1f s = %.1f %%\n",
      a, b, s, l, n, s / l, f, s / f, c, w, c / w * 100 }'
}

for baud in ${BAUDS:-9600 115200}; do
  run "$baud" download 1
  run "$baud" upload 2  # another switch: every bin differs
done
