#!/usr/bin/env bash
# tpx shell against tpxsim's maintenance shell on a real pseudo-terminal: a session of three
# lines with its capture read back by tpx capture show, TpxDiag's own serial settings as the
# default link, the ways a session ends, and a session through the simulated Hayes modem.
. "$(dirname "$0")/simlib.sh"

run_sim --shell --baud 115200

# Three lines; stdout is the session from the first shell prompt on.
"$bin/tpx" shell --device "$work/com1" --password tpx --run sys --run 'stn 201' --run 'stnr 200 202' \
  --capture "$work/site.dat" </dev/null >out.txt 2>err.txt
head -1 out.txt | grep -qx 'maint> sys'
grep -q '^System status          TPX560  V4.1Aa$' out.txt
grep -q '^maint> stn 201$' out.txt
grep -qx '  202   2/03   Digital keyset 7B    DND' out.txt
# Leaving the shell shows as the switch answers it.
[ "$(tail -1 out.txt)" = 'Maintenance shell closed.' ]
[ ! -s err.txt ]

# The capture holds everything the switch sent, the login included; shown as the console
# lays it out, it ends with what stdout showed.
"$bin/tpx" capture show "$work/site.dat" >shown.txt
head -3 shown.txt | grep -qx 'PASSWORD:'
grep -q 'maintenance shell  V4.1Aa' shown.txt
tail -n "$(wc -l <out.txt)" shown.txt | cmp - out.txt
# A copy cut short shows what it holds, then names the missing bytes and fails.
head -c -20 "$work/site.dat" >"$work/cut.dat"
status=0
"$bin/tpx" capture show "$work/cut.dat" >cut.txt 2>err.txt || status=$?
[ "$status" = 1 ]
kept=$(($(wc -c <cut.txt) - 1))  # what it holds, then its line end
[ "$kept" -gt 100 ] && [ "$kept" -lt "$(wc -c <shown.txt)" ]
cmp <(head -c "$kept" cut.txt) <(head -c "$kept" shown.txt)
grep -qx "tpx: $work/cut.dat: the file ends early, 20 bytes of the capture are missing" err.txt
# The shell was left ("x") before the port closed.
stop_sim
grep -q 'shell lines 4,' sim.out

# Left from monitor mode: its "x" only returns to the maintenance shell, whose prompt brings
# a second "x"; the next caller meets a closed shell.
run_sim --shell --baud 115200
"$bin/tpx" shell --device "$work/com1" --password tpx --run mon --capture "$work/mon.dat" </dev/null >out.txt
"$bin/tpx" capture show "$work/mon.dat" >shown.txt
grep -qx 'mon> x' shown.txt
grep -qx 'maint> x' shown.txt
grep -qx 'Maintenance shell closed.' shown.txt
stop_sim
grep -q 'shell lines 3,' sim.out

# A shell left holding a half-typed "x" (an earlier session's last carriage return lost on
# the line): the opening "\r" only ends that line, and the carriage return that follows the
# quiet wakes the shell again.
run_sim --shell --baud 115200
exec 3<>"$work/com1"
stty -F "$work/com1" raw -echo
for bytes in '\r' 'tpx\r' 'x'; do printf "$bytes" >&3; sleep 0.3; done
timeout 0.3 cat <&3 >/dev/null || true
exec 3<&-
"$bin/tpx" shell --device "$work/com1" --password tpx --run ver </dev/null >out.txt
grep -q 'MAIN    MPB      V4.1Aa' out.txt
stop_sim
grep -q 'shell lines 3,' sim.out

# Without link options: TpxDiag's "SerialPort" settings (COM2 through the port map).
run_sim --shell --baud 19200
mkdir -p "$XDG_CONFIG_HOME/TPX PC Applications"
printf '[SerialPort]\nCommPort=1\nBaudRate=19200\nDataBits=8\nStopBits=0\nParity=0\nFlow=0\n' \
  >"$XDG_CONFIG_HOME/TPX PC Applications/TpxDiag.conf"
TPX_COM2=$work/com1 "$bin/tpx" shell --password tpx --run ver </dev/null >out.txt
grep -q 'MAIN    MPB      V4.1Aa' out.txt
# Standard input lines, a monitor and a utility dialogue that is turned down.
printf 'mon\nstat\nx\nutil\nn\n' | TPX_COM2=$work/com1 "$bin/tpx" shell --password tpx >out.txt
grep -q '^mon> stat$' out.txt
grep -q '^Canceled!$' out.txt
# Leaving the shell shows as the switch answers it.
[ "$(tail -1 out.txt)" = 'Maintenance shell closed.' ]
# A line the session refuses (over 40 characters): the lines after it still go, and the run
# ends with exit 2, the line named and shown escaped.
status=0
printf 'ver\n%s\033[2J\nver\n' "$(printf 'x%.0s' $(seq 41))" |
  TPX_COM2=$work/com1 "$bin/tpx" shell --password tpx >out.txt 2>err.txt || status=$?
[ "$status" -eq 2 ] || { echo "a refused line: exit $status"; cat err.txt; exit 1; }
grep -qx "tpx: standard input line 2 '$(printf 'x%.0s' $(seq 41))\\\\x1b\[2J': a typed line takes at most 40 characters; it was not sent" err.txt
[ "$(grep -c 'MAIN    MPB' out.txt)" -eq 2 ]

# Ends: a wrong password (1), a recovery nobody confirms (2, before anything is sent), a
# silent switch (4, after the warning).
status=0
"$bin/tpx" shell --device "$work/com1" --baud 19200 --password nope --run sys </dev/null 2>err.txt || status=$?
[ "$status" -eq 1 ]
grep -qx 'tpx: .*refused the password' err.txt
stop_sim
run_sim --shell --baud 19200
status=0
"$bin/tpx" shell --device "$work/com1" --baud 19200 --password tpx --run 'rport 201' </dev/null 2>err.txt || status=$?
[ "$status" -eq 2 ]
grep -q "Station Recovery" err.txt
stop_sim
grep -q 'line bytes out 0 in 0' sim.out
run_sim --shell --shell-fault silent
status=0
"$bin/tpx" shell --device "$work/com1" --password tpx --run sys --wait 3600 </dev/null 2>err.txt || status=$?
[ "$status" -eq 4 ]
[ "$(head -1 err.txt)" = 'No response from TPX...' ]
grep -q '^tpx: .*no shell prompt' err.txt
stop_sim
# A switch that answers late but within --wait: the warning goes to stderr and stdout (a file)
# keeps the switch's text as it came, the echo on the prompt's line.
run_sim --shell --shell-fault slow
"$bin/tpx" shell --device "$work/com1" --password tpx --run ver --wait 8000 --capture "$work/slow.dat" \
  </dev/null >out.txt 2>err.txt
[ "$(head -1 err.txt)" = 'No response from TPX...' ]
head -1 out.txt | grep -qx 'maint> ver'
"$bin/tpx" capture show "$work/slow.dat" | tail -n "$(wc -l <out.txt)" | cmp - out.txt
stop_sim

# Through a modem: the call, the login, a line, a line refused on a modem link, the hang-up.
run_sim --shell --modem --modem-ring 200
"$bin/tpx" shell --modem "$work/com1" --dial 0301234567 --password tpx --run sys --run rmg --capture "$work/m.dat" \
  </dev/null >out.txt 2>err.txt
head -1 out.txt | grep -qx 'maint> sys'
grep -q '^System status          TPX560  V4.1Aa$' out.txt
grep -qx 'This command cannot be executed on modem connection...' err.txt
"$bin/tpx" capture show "$work/m.dat" | grep -qx 'PASSWORD:'
# Hung up: the next call is taken at once.
"$bin/tpx" shell --modem "$work/com1" --dial 0301234567 --password tpx --run ver --quiet </dev/null >out.txt
grep -q 'MAIN    MPB      V4.1Aa' out.txt
stop_sim
grep -q 'shell lines 3,' sim.out
grep -q 'modem calls 2, last number 0301234567' sim.out
# A busy line ends the run before anything is sent (4), with the modem's word for it.
run_sim --shell --modem --modem-ring 200 --modem-fault busy
status=0
"$bin/tpx" shell --modem "$work/com1" --dial 0301234567 --password tpx --run sys --quiet </dev/null 2>err.txt || status=$?
[ "$status" -eq 4 ]
[ "$(wc -l <err.txt)" -eq 1 ] && grep -qx 'tpx: .* calling 0301234567: BUSY (the line is busy)' err.txt
stop_sim
# The far end drops the call in the middle of a trace: the line is lost (4).
run_sim --shell --modem --modem-ring 200 --modem-fault drop:2
status=0
"$bin/tpx" shell --modem "$work/com1" --dial 0301234567 --password tpx --run 'trace 2000' --quiet </dev/null \
  >/dev/null 2>err.txt || status=$?
[ "$status" -eq 4 ]
grep -qx 'tpx: .*: the line was lost (the modem lost the call)' err.txt
echo "shell over pty: ok"
