#!/usr/bin/env bash
# tpx through a real terminal server: ser2net on loopback ports in front of tpxsim's
# pseudo-terminal, one port speaking Telnet COM Port Control (RFC 2217), one raw TCP. The
# server opens the line at 9600 baud; tpxsim garbles what arrives at any other rate than the
# one the session needs (--line-rate), so a session that works proves the PC's settings
# reached the line. (A program that closes a pseudo-terminal restores its settings without
# waiting for the simulator to read its last bytes, so those few may count as garbled: the
# sessions' results are the proof, and the raw port at 9600 the counter-proof.) Downloads, uploads, a table and a shell session give the same bytes as
# over the pseudo-terminal directly, and a local upgrade at 57600 baud lands whole.
. "$(dirname "$0")/simlib.sh"

command -v ser2net >/dev/null || { echo "ser2net is not installed (scripts/install-deps installs it)"; exit 1; }
s2=""
trap '[ -n "$s2" ] && kill $s2 2>/dev/null; [ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT

read -r telnet raw < <(python3 -c '
import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
listening() {  # port: in LISTEN state on loopback
  local hex
  hex=$(printf '%04X' "$1")
  awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}
# ser2net: the RFC 2217 port opens the line at 9600 baud, the raw port at RAW_RATE.
start_ser2net() {  # raw port's rate
  cat >"$work/ser2net.yaml" <<EOF
connection: &telnet
  accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet
  connector: serialdev,$work/com1,9600n81,local
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$work/com1,${1}n81,local
EOF
  ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>>"$work/ser2net.log" &
  s2=$!
  for _ in $(seq 100); do listening "$telnet" && listening "$raw" && return; sleep 0.05; done
  echo "ser2net did not start"; cat "$work/ser2net.log"; exit 1
}
stop_ser2net() { kill $s2; wait $s2 || true; s2=""; }
# ser2net closes the line a moment after its client went (restoring the settings it found):
# the next session waits for that, as a technician's next program finds the port free.
released() {
  local pts
  pts=$(readlink "$work/com1")
  for _ in $(seq 100); do
    find "/proc/$s2/fd" -lname "$pts" 2>/dev/null | grep -q . || return 0
    sleep 0.05
  done
  echo "ser2net kept $pts open"; exit 1
}
elapsed() {  # command...: runs it, prints its time in seconds on fd 3
  local t0 t1
  t0=$(date +%s%N)
  "$@"
  t1=$(date +%s%N)
  printf '%d.%02d' $(((t1 - t0) / 1000000000)) $(((t1 - t0) / 10000000 % 100)) >&3
}
rfc=(--rfc2217 "127.0.0.1:$telnet" --baud 115200 --password 1234)
direct=(--device "$work/com1" --baud 115200 --password 1234)

start_ser2net 115200

# A download through RFC 2217 gives the bytes a direct one gives (tpxsim hears only what
# crosses the line at 115200). The raw port (at the rate fixed in ser2net) is timed beside.
run_sim --baud 115200 --line-rate 115200 --ext-memory --seed 1
t_rfc=$(elapsed "$bin/tpx" download "${rfc[@]}" --quiet rfc.usr 3>&1 >/dev/null)
released
t_direct=$(elapsed "$bin/tpx" download "${direct[@]}" --quiet direct.usr 3>&1 >/dev/null)
t_raw=$(elapsed "$bin/tpx" download --tcp "127.0.0.1:$raw" --password 1234 --quiet raw.usr 3>&1 >/dev/null)
released
cmp rfc.usr direct.usr && cmp rfc.exp direct.exp && cmp raw.usr direct.usr
echo "download of $(($(stat -c %s rfc.usr) + $(stat -c %s rfc.exp))) bytes at 115200 baud: direct $t_direct s," \
  "RFC 2217 through ser2net $t_rfc s, raw TCP through ser2net $t_raw s"
# A table and the identification, the same both ways.
"$bin/tpx" station-names download "${rfc[@]}" --quiet rfc.snm >/dev/null
released
"$bin/tpx" station-names download "${direct[@]}" --quiet direct.snm >/dev/null
cmp rfc.snm direct.snm
stop_sim

# An upload through RFC 2217 leaves the switch as a direct one does.
mkdir -p "$work/up-rfc" "$work/up-direct"
run_sim --baud 115200 --line-rate 115200 --ext-memory --seed 2 --dump "$work/up-rfc"
"$bin/tpx" upload "${rfc[@]}" --yes --quiet rfc.usr >/dev/null
released
stop_sim
run_sim --baud 115200 --line-rate 115200 --ext-memory --seed 2 --dump "$work/up-direct"
"$bin/tpx" upload "${direct[@]}" --yes --quiet direct.usr >/dev/null
stop_sim
cmp "$work/up-rfc/basic.bin" "$work/up-direct/basic.bin"
cmp "$work/up-rfc/ext.bin" "$work/up-direct/ext.bin"

# The raw port leaves the line at the rate ser2net was given: at 9600 the switch hears
# nothing but garbage and the session finds no prompt (exit 4); RFC 2217 sets it.
stop_ser2net
start_ser2net 9600
run_sim --baud 115200 --line-rate 115200
status=0
"$bin/tpx" identify --tcp "127.0.0.1:$raw" --password 1234 >/dev/null 2>err.txt || status=$?
[ $status = 4 ] || { echo "raw TCP at the wrong rate: exit $status"; cat err.txt; exit 1; }
released
"$bin/tpx" identify "${rfc[@]}" | grep -q '^model: *2 TPX560'
released
# A setting the server does not make is named (ser2net leaves 1.5 stop bits unanswered), and
# a raw port is no RFC 2217 server: both exit 3.
for case in "--rfc2217 127.0.0.1:$telnet --stop-bits 1.5|no answer from the serial server to stop bits 1.5" \
            "--rfc2217 127.0.0.1:$raw|no Telnet answer within 3 s: is it an RFC 2217 server"; do
  IFS='|' read -r args want <<<"$case"
  status=0
  # shellcheck disable=SC2086
  "$bin/tpx" identify $args --password 1234 >/dev/null 2>err.txt || status=$?
  [ $status = 3 ] && grep -qF "$want" err.txt || { echo "tpx identify $args: exit $status"; cat err.txt; exit 1; }
  [ "$(wc -l <err.txt)" = 1 ]
  released
done
stop_sim
grep -q 'bytes garbled at another rate [1-9]' sim.out

# The maintenance shell: the same session both ways.
run_sim --shell --baud 115200 --line-rate 115200
"$bin/tpx" shell --rfc2217 "127.0.0.1:$telnet" --baud 115200 --password tpx --run sys --run 'stn 201' \
  </dev/null >rfc.txt 2>err.txt || { cat err.txt; exit 1; }
released
stop_sim
run_sim --shell --baud 115200 --line-rate 115200
"$bin/tpx" shell --device "$work/com1" --baud 115200 --password tpx --run sys --run 'stn 201' </dev/null >direct.txt
stop_sim
grep -q '^System status ' rfc.txt
cmp rfc.txt direct.txt

# A local upgrade at 57600 baud: the server's line follows the setting, the images arrive.
"$bin/tpxsim" --upgrade TPX-12 --seed 3 --make-images "$work/img"
mkdir -p "$work/flash"
run_sim --upgrade TPX-12 --seed 3 --baud 0 --line-rate 57600 --dump "$work/flash"
"$bin/tpx" upgrade-local --rfc2217 "127.0.0.1:$telnet" --baud 57600 --quiet --system TPX-12 \
  "$work/img/first.bin" "$work/img/second.bin" >/dev/null 2>err.txt || { cat err.txt; exit 1; }
released
stop_sim
cmp "$work/flash/first.bin" "$work/img/first.bin"
cmp "$work/flash/second.bin" "$work/img/second.bin"
grep -q '^tpxsim: line rate 57600 baud' sim.out
stop_ser2net
echo "RFC 2217 through ser2net: ok"
