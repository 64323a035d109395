#!/usr/bin/env bash
# tpx backup of eight sites (SITES=N: N) at once against the slowest of them alone: tpxsim switches
# on pseudo-terminals, paced at the line rate, with databases of different sizes; all eight
# with --jobs 8, then the site that took longest, alone on a fresh switch.
#
#   bench/backup.sh [BUILD_DIR]        (BAUD=19200 by default)
#
# Wall time: the command's own, from start to report. CPU: tpx and its site processes
# together (bash's time counts the children it waited for), as a share of one core per
# running site: CPU seconds / the sum of the sites' durations. Targets: the eight within
# 1.2 times the slowest alone, under 5 % of a core per running site.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
baud=${BAUD:-19200}
work=$(mktemp -d)
sims=()
trap 'for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
export TPX_HOME=$work/home XDG_CONFIG_HOME=$work/config
cd "$work"

sizes=(20000 24000 28000 32000 36000 40000 44000 49152)
# SITES=N runs N sites (the sizes again in turn), all at once.
n=${SITES:-8}
base=("${sizes[@]}"); sizes=()
for ((i = 0; i < n; i++)); do sizes+=("${base[i % ${#base[@]}]}"); done
start_sims() {
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  sims=()
  for i in "${!sizes[@]}"; do
    rm -f "site$i"
    "$bin/tpxsim" --pty "$work/site$i" --baud "$baud" --seed "$i" --basic-size "${sizes[$i]}" >/dev/null 2>&1 &
    sims+=($!)
  done
  for i in "${!sizes[@]}"; do
    for _ in $(seq 100); do [ -e "site$i" ] && break; sleep 0.05; done
  done
}
: >sites.conf
chmod 600 sites.conf
for i in "${!sizes[@]}"; do
  printf '[site%d]\ndevice = %s/site%d\nbaud = %d\npassword = 1234\n' "$i" "$work" "$i" "$baud" >>sites.conf
done

# run NAME ARGS...: one tpx backup; "wall user+sys" into NAME.time, the report into NAME.json.
run() {
  local name=$1; shift
  TIMEFORMAT='%R %U %S'
  { time "$bin/tpx" backup --sites sites.conf --out "out-$name" --json -q "$@" >"$name.json" ; } 2>"$name.cpu"
  awk '{ print $1, $2 + $3 }' "$name.cpu" >"$name.time"
}
field() {  # FILE EXPRESSION over the report r
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print($2)" "$1"
}

start_sims
run all --jobs "$n"
[ "$(field all.json 'r["status"]')" = 0 ] || { echo "the $n sites did not all back up"; cat all.json; exit 1; }
slowest=$(field all.json 'max(r["sites"], key=lambda s: s["duration_seconds"])["site"]')
start_sims
run alone --only "$slowest"
[ "$(field alone.json 'r["status"]')" = 0 ] || { echo "$slowest alone failed"; cat alone.json; exit 1; }

read -r wall cpu <all.time
read -r alone_wall alone_cpu <alone.time
site_seconds=$(field all.json 'sum(s["duration_seconds"] for s in r["sites"])')
alone_site=$(field alone.json 'r["sites"][0]["duration_seconds"]')
printf '%d sites at %d baud, --jobs %d (databases of %s bytes)\n' "$n" "$baud" "$n" "${sizes[*]}"
field all.json '"\n".join("  %-6s %6.1f s  %6d bytes" % (s["site"], s["duration_seconds"], s["bytes"]) for s in r["sites"])'
awk -v w="$wall" -v c="$cpu" -v aw="$alone_wall" -v ac="$alone_cpu" -v ss="$site_seconds" -v as="$alone_site" \
    -v slow="$slowest" -v n="$n" 'BEGIN {
  printf "all %d: %.1f s wall, %.2f s CPU (tpx and its sites)\n", n, w, c
  printf "%s alone: %.1f s wall (the site %.1f s), %.2f s CPU\n", slow, aw, as, ac
  printf "wall time ratio: %.3f (target at most 1.2)\n", w / aw
  printf "CPU per running site: %.2f %% of a core (%.2f s over %.1f site-seconds; target under 5 %%)\n",
    c / ss * 100, c, ss
  printf "CPU alone: %.2f %% of a core\n", ac / as * 100
  exit !(w / aw <= 1.2 && c / ss < 0.05) }' || { echo "a target was missed"; exit 1; }
