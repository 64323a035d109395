#!/usr/bin/env bash
# tpxsim refuses a command line it cannot take whole before it starts anything: exit status 2,
# nothing on stdout, no link made, and one line on stderr naming the option and its value
# (or what is missing) and where to look.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

#   arguments | the line on stderr after "tpxsim: " and before " (run tpxsim --help)"
while IFS='|' read -r args want; do
  read -ra a <<<"$args"
  status=0
  "$bin/tpxsim" "${a[@]}" >out.txt 2>err.txt || status=$?
  [ $status -eq 2 ] || { echo "tpxsim $args: exit $status"; cat err.txt; exit 1; }
  [ "$(cat err.txt)" = "tpxsim: $want (run tpxsim --help)" ] ||
    { echo "tpxsim $args:"; echo "  got:      $(cat err.txt)"; echo "  expected: tpxsim: $want (run tpxsim --help)"; exit 1; }
  [ ! -s out.txt ] || { echo "tpxsim $args wrote on stdout:"; cat out.txt; exit 1; }
  [ ! -e com1 ] || { echo "tpxsim $args made its link"; exit 1; }
done <<'END'
--pty com1 --baud 9600x|--baud: "9600x" is not 0 or a whole number from 50 to 100000000
--pty com1 --baud -1|--baud: "-1" is not 0 or a whole number from 50 to 100000000
--pty com1 --baud 9600x --baud 9600|--baud: "9600x" is not 0 or a whole number from 50 to 100000000
--pty com1 --line-rate 20|--line-rate: "20" is not 0 or a whole number from 50 to 100000000
--pty com1 --model 9|--model: "9" is not a model code (1 to 5, or 17 to 21 for the Hotel variant)
--pty com1 --model 16|--model: "16" is not a model code (1 to 5, or 17 to 21 for the Hotel variant)
--pty com1 --version 4.1A|--version: "4.1A" is not five characters
--pty com1 --nation 82FFF|--nation: "82FFF" is not a nation code (one to four hex digits)
--pty com1 --nation 0x52|--nation: "0x52" is not a nation code (one to four hex digits)
--pty com1 --seed 4294967296|--seed: "4294967296" is not a whole number from 0 to 4294967295
--pty com1 --speed-fill 101|--speed-fill: "101" is not a whole number from 0 to 100
--pty com1 --basic-size 0|--basic-size: "0" is not a whole number from 1 to 16777216
--pty com1 --trace-interval 0|--trace-interval: "0" is not a whole number from 1 to 3600000
--isdn 65536|--isdn: "65536" is not a whole number from 0 to 65535
--isdn 0 --isdn-number 01x3|--isdn-number: "01x3" is not a number to call (digits, * and #)
--pty com1 --fault nak:0|--fault: "nak:0" does not end in a whole number from 1
--pty com1 --fault nak:3x|--fault: "nak:3x" does not end in a whole number from 1
--pty com1 --fault nak|--fault: "nak" needs a number: nak:K
--pty com1 --fault deny:2|--fault: "deny:2" takes no number
--pty com1 --fault ident-model:256|--fault: "ident-model:256" does not end in a whole number from 0 to 255
--pty com1 --fault no-such-fault|--fault: "no-such-fault" is no fault tpxsim knows
--isdn 0 --isdn-fault b3-clear:x|--isdn-fault: "b3-clear:x" does not end in a whole number from 0
--pty com1 --upgrade TPX-12 --upgrade-fault nack:-1|--upgrade-fault: "nack:-1" does not end in a whole number from 0
--pty com1 --modem --modem-fault drop:0|--modem-fault: "drop:0" does not end in a whole number from 1 to 86400
--pty com1 --shell --shell-fault loud|--shell-fault: "loud" is no fault tpxsim knows
--pty com1 --upgrade TPX-13|--upgrade: "TPX-13" is not TPX-12 or TPX-24W
--pty com1 --ack maybe|--ack: "maybe" is not accept, refuse, sorry or silent
--pty com1 --bauf 9600|unknown option "--bauf"
--pty com1 9600|unexpected argument "9600"
--pty com1 --baud|--baud needs a value
--baud 9600|give --pty LINK or --isdn PORT
--make-images img|--make-images needs --upgrade SYSTEM
--pty com1 --modem-fault busy|--modem-fault needs --modem
END

# What reaches the terminal of a value is text.
status=0
"$bin/tpxsim" --pty com1 --version $'\e[8m' 2>err.txt || status=$?
[ $status -eq 2 ] && [ "$(cat err.txt)" = 'tpxsim: --version: "\x1b[8m" is not five characters (run tpxsim --help)' ] ||
  { echo "an escape in a value: exit $status"; cat -v err.txt; exit 1; }

# Help and version answer on stdout with status 0.
"$bin/tpxsim" --help >out.txt
grep -q '^Usage: tpxsim --pty LINK' out.txt || { head -3 out.txt; exit 1; }
[ "$("$bin/tpxsim" -V)" = "$("$bin/tpxsim" --pty com1 --version)" ] && "$bin/tpxsim" -V | grep -q '^tpxsim [0-9]' ||
  { echo "tpxsim -V: $("$bin/tpxsim" -V)"; exit 1; }
echo "tpxsim options: ok"
