#!/usr/bin/env bash
# tpx upgrade-remote through the real libcapi20 (its remote-CAPI module) to the simulated
# ISDN network of tpxsim: whole upgrades of both systems leave the switch holding exactly the
# images, the test method forces one restart, faults end with their result codes, and the
# trace files follow the trace level.
. "$(dirname "$0")/simlib.sh"
capihome=$work/capihome
mkdir -p "$capihome"

start_sim() {  # system seed dump-dir, then tpxsim options
  local system=$1 seed=$2 dump=$3; shift 3
  mkdir -p "$dump"
  rm -f "$work/sim.out"
  # The B-channel unpaced: the protocol, not 64 kbit/s, is what is tested here.
  "$bin/tpxsim" --isdn 0 --isdn-rate 0 --capi20rc "$capihome" --upgrade "$system" --seed "$seed" --dump "$dump" \
    "$@" >"$work/sim.out" &
  sim=$!
  for _ in $(seq 100); do grep -q ISDN "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
}
upgrade() {  # expected exit status, then tpx upgrade-remote arguments
  local want=$1; shift
  set +e
  HOME=$capihome "$bin/tpx" upgrade-remote --isdn 0123 --quiet "$@" 2>err.txt
  local got=$?
  set -e
  if [ "$got" != "$want" ]; then
    echo "tpx upgrade-remote $*: exit $got, expected $want"; cat err.txt; exit 1
  fi
}
newest() { ls -t Trace/Remote*"$1" | head -1; }

mkdir -p img12 img24
"$bin/tpxsim" --upgrade TPX-12 --seed 3 --make-images img12
"$bin/tpxsim" --upgrade TPX-24W --seed 4 --make-images img24

# TPX-12 at trace level 0: the full CAPI trace, in text mode.
start_sim TPX-12 3 "$work/dump12"
upgrade 0 --system TPX-12 --trace-level 0 img12/first.bin img12/second.bin
stop_sim
cmp "$work/dump12/first.bin" img12/first.bin
cmp "$work/dump12/second.bin" img12/second.bin
prt=$(newest .prt)
grep -q $'^Put CAPI message : CONNECT.REQ\r$' "$prt"
grep -q $'^ Remote S/W Upgrade succeeded \r$' "$prt"
grep -q '^NEGO_START    : 02101003$' "$(newest .001)"
grep -q '^CHECKSUM_ACK  : 021111011303$' "$(newest .002)"

# TPX-24W with Restart First, at level 2: no CAPI trace at all.
sleep 1  # a new second: new trace files
start_sim TPX-24W 4 "$work/dump24"
upgrade 0 --system TPX-24W --test-method first img24/first.bin img24/second.bin
stop_sim
cmp "$work/dump24/first.bin" img24/first.bin
cmp "$work/dump24/second.bin" img24/second.bin
prt=$(newest .prt)
if grep -q 'CAPI message' "$prt"; then echo "level 2 wrote the CAPI trace"; exit 1; fi
grep -q '^RESTART_ACK   : 021114011003$' "$(newest .001)"

# Faults, each with its result code and message.
start_sim TPX-12 3 "$work/x" --upgrade-fault boot-mismatch
upgrade 17 --system TPX-12 img12/first.bin img12/second.bin
grep -q 'Checksum does not match' err.txt
stop_sim
start_sim TPX-12 3 "$work/x" --upgrade-fault drop:40
upgrade 30 --system TPX-12 img12/first.bin img12/second.bin
grep -q 'Abnormal disconnection during data transmission' err.txt
stop_sim
start_sim TPX-12 3 "$work/x" --isdn-fault service-nack
upgrade 15 --system TPX-12 img12/first.bin img12/second.bin
grep -q 'rejected SW Upgrade' err.txt
stop_sim
start_sim TPX-12 3 "$work/x" --upgrade-fault silent-always:5
upgrade 19 --system TPX-12 --timing data=1,1 img12/first.bin img12/second.bin
stop_sim

# The network drops the data channel under the transfer and leaves the call up: the lost-line
# result at once, not a minute and a half of retries.
start_sim TPX-12 3 "$work/x" --isdn-fault b3-clear:100
t0=$(date +%s)
upgrade 30 --system TPX-12 img12/first.bin img12/second.bin
[ $(( $(date +%s) - t0 )) -le 2 ] || { echo "a dropped data channel took $(( $(date +%s) - t0 )) s"; exit 1; }
grep -q 'DISCONNECT_REQ [0-9]\{1,3\} ms after' "$work/sim.out"
stop_sim
# Refused totals restart the file six times: the blocks stored are counted once each.
start_sim TPX-12 3 "$work/x" --upgrade-fault total-nack
upgrade 17 --system TPX-12 img12/first.bin img12/second.bin
grep -q '(496 blocks stored)' err.txt || { cat err.txt; exit 1; }
stop_sim
# CAPI refuses the call: at once, the refusal named in the trace.
start_sim TPX-12 3 "$work/x" --isdn-fault refuse-connect
upgrade 12 --system TPX-12 img12/first.bin img12/second.bin
grep -q '^ERROR : CAPI refused the connection : Info 0x3009: CIP Value unknown' "$(newest .prt)"
stop_sim

# Ctrl-C while the session waits for the switch's version: nothing is halfway yet, so the
# first signal ends the session at once, the call hung up, exit 5.
start_sim TPX-12 3 "$work/x" --upgrade-fault no-version
set -m  # the background tpx takes SIGINT as a terminal's Ctrl-C would reach it
rm -rf Trace
HOME=$capihome "$bin/tpx" upgrade-remote --isdn 0123 --quiet --system TPX-12 --timing negotiation=30,1 \
  img12/first.bin img12/second.bin </dev/null 2>err.txt &
tpx=$!
set +m
for _ in $(seq 200); do grep -q 'CONNECT_B3_ACTIVE_IND' Trace/Remote*.prt 2>/dev/null && break; sleep 0.02; done
sleep 0.3
cancel_with_ctrl_c $tpx "during the remote upgrade's call" 2000
grep -qx 'tpx: cancelled before the switch was asked to take new software (nothing was sent)' err.txt || { cat err.txt; exit 1; }
stop_sim

# No CAPI server at all: libcapi20 reports CAPI as not installed.
upgrade 4 --system TPX-12 img12/first.bin img12/second.bin
grep -q 'CAPI is not installed' err.txt
echo "remote upgrade over libcapi20: ok"
