#!/usr/bin/env bash
# Board trace decoding on the command line: a captured trace read back with a slot table
# from --slot or a user file, and tpx console --decode-trace live against tpxsim's board
# trace on a real pseudo-terminal.
. "$(dirname "$0")/simlib.sh"

# A capture as a site's log holds it: CR LF, a bare LF, a bare CR, a line decoded before,
# a console line, and lines of boards the table does not name.
printf '%s\r\n' \
  '0012345 P:01 04  10 00 00  01' \
  '0012351 P:01 04  18 00 91  04' \
  '0012360 P:01 04  18 00 25  0E < DktuP:Flex-6 in STA_COL_CONNED' \
  'TPX560 ADMIN PASSWORD: ' >capture.txt
printf '%s\n' '0012377 -:04 06  FE 01 D5  01' '0012380 P:02 04  10 0B 00  00' >>capture.txt
printf '%s\r' '0012391 T:03 04  1E 00 00  05' '0012399 P:09 04  10 00 00  01' >>capture.txt
printf '0012400 I:01 04  26 00 00  50' >>capture.txt

cat >expected.txt <<'END'
0012345 P:01 04  10 00 00  01 < Off-Hook in STA_IDLE
0012351 P:01 04  18 00 91  04 < DktuR:Dial-2 in STA_DIALING
0012360 P:01 04  18 00 25  0E < DktuP:Flex-6 in STA_COL_CONNED
TPX560 ADMIN PASSWORD: 
0012377 -:04 06  FE 01 D5  01 < ISDN:Setup
0012380 P:02 04  10 0B 00  00 < DTMF-#
0012391 T:03 04  1E 00 00  05 < COL_INTER_DGT_TO in COL_OUTPULSING
0012399 P:09 04  10 00 00  01
0012400 I:01 04  26 00 00  50 < STA_ADM_PGM in STA_0x50
END
"$bin/tpx" decode-trace --slot 1=DTIB --slot 2=misb --slot 3=COB --slot 4=BRIB --slot 9=8 capture.txt >out.txt
diff -u expected.txt out.txt
# The same from standard input; a later --slot wins.
"$bin/tpx" decode-trace --slot 1=SLIB --slot 1=4 --slot 2=MISB --slot 3=7:1 --slot 4=7:12 --slot 9=STIB <capture.txt >out.txt
diff -u expected.txt out.txt

# Usage errors: no table, a slot out of range, an unknown board, a missing file.
for args in "capture.txt" "--slot 18=DTIB capture.txt" "--slot 1=XYZ capture.txt" "--slot 1=DTIB missing.txt" \
            "--user missing.usr capture.txt"; do
  set +e; "$bin/tpx" decode-trace $args >/dev/null 2>err.txt; rc=$?; set -e
  [ "$rc" = 2 ] || { echo "decode-trace $args: exit $rc"; exit 1; }
  [ "$(wc -l <err.txt)" = 1 ] && grep -q '^tpx: ' err.txt || { echo "decode-trace $args:"; cat err.txt; exit 1; }
done

# Live: the switch prints its board trace; a download fills the slot table of site.usr.
run_sim --baud 38400 --board-trace --trace-interval 20 --basic-size 3000
"$bin/tpx" download --device "$work/com1" --baud 38400 --password 1234 --quiet site.usr >/dev/null
"$bin/tpx" console --device "$work/com1" --baud 38400 --decode-trace --user site.usr --timeout 2 </dev/null >live.txt
grep -q ' < Off-Hook in STA_IDLE$' live.txt
grep -q ' < ISDN:Setup$' live.txt
[ "$(grep -c ' < ' live.txt)" -ge 40 ]

# Captured without decoding, then decoded with the user file: the same descriptions.
"$bin/tpx" console --device "$work/com1" --baud 38400 --timeout 2 </dev/null >raw.txt
if grep -q ' < ' raw.txt; then echo "decoded without --decode-trace"; exit 1; fi
"$bin/tpx" decode-trace --user site.usr raw.txt >decoded.txt
[ "$(wc -l <decoded.txt)" -ge "$(($(wc -l <raw.txt) - 1))" ]
[ "$(grep -c ' < ' decoded.txt)" -ge 40 ]

# Decoding belongs to a direct link.
set +e; "$bin/tpx" console --isdn 0123 --decode-trace --user site.usr 2>err.txt; rc=$?; set -e
[ "$rc" = 2 ] && grep -q 'direct serial link' err.txt || { echo "console --isdn --decode-trace: exit $rc"; exit 1; }
echo "decode-trace and console --decode-trace: ok"
