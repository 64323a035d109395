#!/usr/bin/env bash
# tpx over ISDN: libisdnlink.so through the real libcapi20 (its remote-CAPI module) to the
# simulated ISDN network of tpxsim, against the same switch over a pseudo-terminal.
. "$(dirname "$0")/simlib.sh"
capihome=$work/capihome
mkdir -p "$capihome"

start_sim() {  # tpxsim options
  rm -f "$work/com1" "$work/sim.out"
  "$bin/tpxsim" --isdn 0 --capi20rc "$capihome" --pty "$work/com1" --baud 115200 --version 5.3Aa \
    --basic-size 20000 "$@" >"$work/sim.out" &
  sim=$!
  for _ in $(seq 100); do [ -e "$work/com1" ] && grep -q ISDN "$work/sim.out" && break; sleep 0.05; done
}
stop_sim() { kill $sim; wait $sim 2>/dev/null || true; sim=""; }
isdn() { HOME=$capihome "$bin/tpx" "$@" --isdn 0123 --password 1234; }

mkdir -p "$work/a" "$work/b"
start_sim --ext-memory --seed 1 --dump "$work/a"
isdn identify >id.txt
grep -q '^model: *2 TPX560 Office$' id.txt
grep -q '(R) : Connection Success\.' "$TPX_HOME/trace.txt"
grep -q '(R) <- fd$' "$TPX_HOME/trace.txt"

# The same database over ISDN and over the serial line.
isdn download viaisdn.usr 2>/dev/null >out.txt
grep -q 'basic 20000 bytes, extension 8192 bytes' out.txt
"$bin/tpx" download --device "$work/com1" --baud 115200 --password 1234 viapty.usr 2>/dev/null >/dev/null
cmp viaisdn.usr viapty.usr
cmp viaisdn.exp viapty.exp
grep -q '^ Remote ZU VODUV Start time is ' "$TPX_HOME/ReZUVODUV.prt"
grep -q '^DATA_MPB      : ' "$TPX_HOME/ReZUVODUV.LOG"

# An idle ISDN link for 10 s costs next to no CPU.
TIMEFORMAT='%U %S'
{ time HOME=$capihome "$bin/tpx" console --isdn 0123 --send '' --idle 10000 >/dev/null 2>&1 ; } 2>cpu.txt
cpu=$(awk '{print $1 + $2}' cpu.txt)
echo "idle ISDN link, 10 s: ${cpu} s CPU"
# Sanitizer builds spend more per poll: they get a wider limit (TPX_IDLE_CPU_LIMIT).
awk -v c="$cpu" -v limit="${TPX_IDLE_CPU_LIMIT:-0.2}" 'BEGIN { exit !(c < limit) }'
stop_sim

# Upload over ISDN into another switch: its memory then matches except the protected fields.
start_sim --ext-memory --seed 2 --dump "$work/b"
isdn upload --yes viaisdn.usr 2>/dev/null >/dev/null
stop_sim
cmp "$work/a/ext.bin" "$work/b/isdn/ext.bin"
{ cmp -l "$work/a/basic.bin" "$work/b/isdn/basic.bin" || true; } | awk '
  { i = $1 - 1 - 78; if (i < 0) next; r = i % 248
    if (i >= 192 * 248 || r < 220 || r >= 228) { print "unprotected byte differs: " i; bad = 1 } n++ }
  END { if (n == 0) { print "nothing differs: the fields were not kept"; bad = 1 } exit bad }'

# A switch that refuses the service: the dial fails with its code and leaves nothing.
start_sim --isdn-fault service-nack
status=0; isdn download refused.usr 2>err.txt || status=$?
[ $status -eq 1 ] || { echo "a refused dial: exit $status"; exit 1; }
grep -q 'ISDN call to 0123: the switch refused remote administration (-1; ' err.txt
grep -q '(R) : Connection Failed. (-1)' "$TPX_HOME/trace.txt"
[ ! -e refused.usr ]
stop_sim

# Calls that cannot be made say why: the network's reason, no CAPI at all, an unreachable
# remote CAPI server; libcapi20's own debug lines stay off the terminal, and a protocol
# file the dial did not write is not pointed at.
start_sim
status=0; HOME=$capihome "$bin/tpx" download --isdn 0999 --password 1234 x.usr 2>err.txt || status=$?
[ $status -eq 4 ] || { echo "an unallocated number: exit $status"; exit 1; }
grep -q '^tpx: ISDN call to 0999: the call was cleared while it was set up: Reason 0x3481: Unallocated (unassigned) number' err.txt
stop_sim
mkdir -p "$work/nocapi" "$work/nowhere"
printf 'REMOTE rcapi 127.0.0.1 1\n' >"$work/nowhere/.capi20rc"
status=0; HOME=$work/nocapi "$bin/tpx" download --isdn 0123 --password 1234 x.usr 2>err.txt || status=$?
[ $status -eq 3 ] || { echo "no CAPI: exit $status"; exit 1; }
grep -q '^tpx: ISDN call to 0123: no ISDN controller' err.txt
status=0; HOME=$work/nowhere "$bin/tpx" download --isdn 0123 --password 1234 x.usr 2>>err.txt || status=$?
[ $status -eq 3 ] || { echo "an unreachable CAPI server: exit $status"; exit 1; }
grep -q '^tpx: ISDN call to 0123: the remote CAPI server 127.0.0.1:1 named in .*/nowhere/.capi20rc cannot be reached' err.txt
[ "$(wc -l <err.txt)" -eq 2 ]
if grep -q 'ReZUVODUV\|CapiDebug' err.txt; then cat err.txt; exit 1; fi
# The network drops the data channel and leaves the call up (a line nobody can use, paid by
# the minute): every command ends within a second with exit 4 and the network's reason, and
# the call is hung up at once, long before tpx has ended.
# cleared K SUBCOMMAND ARGS...: tpx over a call whose data channel drops after its K-th frame.
cleared() {
  local k=$1; shift
  start_sim --isdn-fault "b3-clear:$k"
  local status=0 t_drop="" t_end
  HOME=$capihome "$bin/tpx" "$@" --isdn 0123 </dev/null >/dev/null 2>err.txt &
  local tpx=$!
  while kill -0 $tpx 2>/dev/null; do
    [ -z "$t_drop" ] && grep -q 'dropped the data channel' "$work/sim.out" && t_drop=$(date +%s%N)
    sleep 0.01
  done
  t_end=$(date +%s%N)
  wait $tpx || status=$?
  [ -n "$t_drop" ] || t_drop=$t_end
  stop_sim
  [ $status -eq 4 ] || { echo "tpx $1 over a dropped data channel: exit $status"; cat err.txt; exit 1; }
  grep -q '^tpx: ISDN 0123: the ISDN call was cleared (reason 0x3302: Protocol error layer 2)' err.txt ||
    { echo "tpx $1: $(cat err.txt)"; exit 1; }
  local ms; ms=$(sed -n 's/.*DISCONNECT_REQ \([0-9]*\) ms after.*/\1/p' "$work/sim.out")
  [ -n "$ms" ] && [ "$ms" -lt 1000 ] || { echo "tpx $1: the call was not hung up at once"; cat "$work/sim.out"; exit 1; }
  echo "data channel dropped under tpx $1: DISCONNECT_REQ after $ms ms, exit after $(( (t_end - t_drop) / 1000000 )) ms"
  [ $(( (t_end - t_drop) / 1000000 )) -lt 1000 ]
}
cleared 30 download --password 1234 dropped.usr
[ ! -e dropped.usr ]
cleared 30 upload --password 1234 --yes viaisdn.usr
cleared 4 console --send '\r' --idle 20000

# CAPI refuses the call or its data channel: the dial ends at once and names the refusal.
for refusal in "refuse-connect:Info 0x3009: CIP Value unknown" "refuse-b3:Info 0x3007: B protocol combination not supported"; do
  start_sim --isdn-fault "${refusal%%:*}"
  status=0; t0=$(date +%s)
  isdn identify 2>err.txt >/dev/null || status=$?
  [ $status -eq 3 ] || { echo "${refusal%%:*}: exit $status"; cat err.txt; exit 1; }
  [ $(( $(date +%s) - t0 )) -le 2 ] || { echo "${refusal%%:*}: the dial waited"; exit 1; }
  grep -q "^tpx: ISDN call to 0123: CAPI refused the call: ${refusal#*:} (-13; " err.txt || { cat err.txt; exit 1; }
  stop_sim
done

# Ctrl-C while the dial waits for a switch that never opens the negotiation: the dial ends
# within a poll, the call is hung up, exit 5.
start_sim --isdn-fault no-nego
set -m  # the background tpx takes SIGINT as a terminal's Ctrl-C would reach it
HOME=$capihome "$bin/tpx" identify --isdn 0123 --password 1234 </dev/null >/dev/null 2>err.txt &
tpx=$!
set +m
for _ in $(seq 200); do grep -q 'CONNECT_B3_ACTIVE_IND' "$TPX_HOME/ReZUVODUV.prt" 2>/dev/null && break; sleep 0.02; done
sleep 0.3
cancel_with_ctrl_c $tpx "during a dial" 1000
grep -q '^DISCONNECT_REQ ' "$TPX_HOME/ReZUVODUV.prt"
stop_sim
echo "isdn over libcapi20: ok"
