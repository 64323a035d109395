#!/usr/bin/env bash
# How long an ISDN call nobody can use stays up, through the real libcapi20 to tpxsim's
# simulated network (B-channel at 64 kbit/s): the network drops the data channel and leaves
# the call up under a download, an upload, the console and a remote upgrade; then Ctrl-C
# while a dial waits for a switch that never opens the negotiation.
#
#   bench/isdn_clearing.sh [BUILD_DIR] [RUNS]
#
# For each case and run: the milliseconds from the drop to the call's DISCONNECT_REQ (as
# tpxsim times it) and to tpx's exit (as seen from here, polling every 5 ms), and the exit
# status; for Ctrl-C the milliseconds from the signal to the exit.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
export TPX_HOME=$work/home XDG_CONFIG_HOME=$work/config HOME=$work/capi
mkdir -p "$HOME"
cd "$work"
now() { echo $(( $(date +%s%N) / 1000000 )); }

start_sim() {
  rm -f sim.out com1
  "$bin/tpxsim" --isdn 0 --capi20rc "$HOME" --pty "$work/com1" --baud 0 --basic-size 20000 "$@" >sim.out 2>&1 &
  sim=$!
  for _ in $(seq 200); do grep -q 'ISDN network' sim.out 2>/dev/null && [ -e com1 ] && break; sleep 0.02; done
}
stop_sim() { kill $sim 2>/dev/null; wait $sim 2>/dev/null; sim=""; }

# dropped NAME K TPX-ARGS...: one run of tpx over a call whose data channel drops after the
# caller's K-th frame.
dropped() {
  local name=$1 k=$2; shift 2
  start_sim --isdn-fault "b3-clear:$k" ${sim_extra[@]+"${sim_extra[@]}"}
  "$bin/tpx" "$@" </dev/null >/dev/null 2>err.txt &
  local tpx=$! t_drop="" status=0
  while kill -0 $tpx 2>/dev/null; do
    [ -z "$t_drop" ] && grep -q 'dropped the data channel' sim.out && t_drop=$(now)
    sleep 0.005
  done
  local t_end; t_end=$(now)
  wait $tpx || status=$?
  stop_sim
  local req; req=$(sed -n 's/.*DISCONNECT_REQ \([0-9]*\) ms after.*/\1/p' sim.out)
  local took
  if [ -n "$t_drop" ]; then took=$(( t_end - t_drop ))
  elif grep -q 'dropped the data channel' sim.out; then took="<5"  # ended before the next look
  else echo "$name: the data channel never dropped (exit $status)"; return; fi
  printf '%-16s drop -> DISCONNECT_REQ %4s ms, drop -> exit %4s ms, exit %d: %s\n' "$name" "${req:-none}" \
    "$took" "$status" "$(head -c 110 err.txt)"
}

"$bin/tpxsim" --upgrade TPX-12 --seed 3 --make-images img >/dev/null
start_sim; "$bin/tpx" download --isdn 0123 --password 1234 --quiet site.usr 2>/dev/null; stop_sim
for i in $(seq "$runs"); do
  sim_extra=()
  dropped download 30 download --isdn 0123 --password 1234 --quiet d$i.usr
  dropped upload 30 upload --isdn 0123 --password 1234 --yes --quiet site.usr
  dropped console 4 console --isdn 0123 --send '\r' --idle 30000
  sim_extra=(--upgrade TPX-12 --seed 3)
  dropped upgrade-remote 60 upgrade-remote --isdn 0123 --quiet --system TPX-12 img/first.bin img/second.bin
done
sim_extra=()

for i in $(seq "$runs"); do
  start_sim --isdn-fault no-nego
  rm -f "$TPX_HOME/ReZUVODUV.prt"
  set -m
  "$bin/tpx" identify --isdn 0123 --password 1234 </dev/null >/dev/null 2>err.txt &
  tpx=$!
  set +m
  for _ in $(seq 400); do grep -q 'CONNECT_B3_ACTIVE_IND' "$TPX_HOME/ReZUVODUV.prt" 2>/dev/null && break; sleep 0.01; done
  sleep 1
  t0=$(now)
  kill -INT $tpx
  status=0; wait $tpx || status=$?
  t1=$(now)
  hung=$(grep -c '^DISCONNECT_REQ ' "$TPX_HOME/ReZUVODUV.prt")
  stop_sim
  printf '%-16s Ctrl-C -> exit %4d ms, exit %d, DISCONNECT_REQ put: %s\n' "dial" $(( t1 - t0 )) "$status" \
    "$([ "$hung" -gt 0 ] && echo yes || echo no)"
done
