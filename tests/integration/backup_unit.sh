#!/usr/bin/env bash
# The nightly backup's units and failure hook as packaging/systemd ships them. Where
# systemd-analyze is installed: verify takes both units and the timer without a word, and
# the service's exposure stays well below the 3.5 it had before its sandbox. Everywhere: the
# hook's script, on a report.json that tpx wrote against tpxsim, names the failed site in its
# journal line and hands that line to the admin's command; after a timeout it names no site
# of the older report; asked through systemctl (systemd before 251) it reads the result the
# same way. And a missing sites file fails the service's command, naming the file.
units=$(cd "$(dirname "$0")/../../packaging/systemd" && pwd)
. "$(dirname "$0")/simlib.sh"
hook=$units/tpx-backup-failed
trap 'echo "backup_unit.sh: line $LINENO failed"' ERR
unset MONITOR_SERVICE_RESULT MONITOR_EXIT_CODE MONITOR_EXIT_STATUS MONITOR_UNIT TPX_BACKUP_ON_FAILURE

if command -v systemd-analyze >/dev/null; then
  mkdir units
  sed "s|@TPX_BINDIR@|$bin|" "$units/tpx-backup@.service.in" >units/tpx-backup@.service
  sed "s|@TPX_LIBEXECDIR@|$units|" "$units/tpx-backup-failed@.service.in" >units/tpx-backup-failed@.service
  cp "$units/tpx-backup@.timer" units/
  systemd-analyze verify --man=no units/tpx-backup@.service units/tpx-backup-failed@.service units/tpx-backup@.timer \
    >verify.txt 2>&1 || { echo "systemd-analyze verify:"; cat verify.txt; exit 1; }
  [ ! -s verify.txt ] || { echo "systemd-analyze verify:"; cat verify.txt; exit 1; }
  grep -qx 'OnFailure=tpx-backup-failed@%i.service' units/tpx-backup@.service
  # --offline needs systemd 252; the weights differ a little between versions, hence the margin.
  if systemd-analyze security --offline=true units/tpx-backup@.service >security.txt 2>&1; then
    exposure=$(sed -n 's/^→ Overall exposure level for tpx-backup@i.service: \([0-9.]*\) .*/\1/p' security.txt)
    [ -n "$exposure" ] || { echo "systemd-analyze security:"; cat security.txt; exit 1; }
    echo "exposure of tpx-backup@.service: $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || { grep '✗' security.txt; exit 1; }
  fi
else
  echo "systemd-analyze is missing: the units are not verified"
fi

# A run with one site backed up and one that is down: exit 1 and its report.
run_sim --baud 0
printf '[good]\ndevice = %s\npassword = 1234\n\n[down]\ntcp = 127.0.0.1:1\npassword = 1234\n' "$work/com1" >sites.conf
chmod 600 sites.conf
status=0
"$bin/tpx" backup --sites sites.conf --out out --retries 0 --quiet >/dev/null 2>err.txt || status=$?
[ $status -eq 1 ] || { echo "tpx backup: exit $status"; cat err.txt; exit 1; }
stop_sim

cat >notify <<'END'
#!/bin/sh
printf '%s|%s\n' "$*" "$TPX_BACKUP_SUMMARY" >>"$NOTIFIED"
END
chmod +x notify
want='tpx-backup@acme.service failed (exit-code, exit status 1): 1 of 2 sites failed: down'
line=$(MONITOR_SERVICE_RESULT=exit-code MONITOR_EXIT_CODE=exited MONITOR_EXIT_STATUS=1 \
       MONITOR_UNIT=tpx-backup@acme.service TPX_BACKUP_ON_FAILURE="$work/notify --page" NOTIFIED=$work/notified \
       "$hook" acme out/report.json)
[ "$line" = "<3>$want" ] || { echo "hook: $line"; exit 1; }
[ "$(cat notified)" = "--page acme|$want" ] || { echo "the admin's command got: $(cat notified)"; exit 1; }

# A run stopped at its timeout wrote no report: the one there is older and names no site.
line=$(MONITOR_SERVICE_RESULT=timeout MONITOR_EXIT_CODE=exited MONITOR_EXIT_STATUS=5 "$hook" acme out/report.json)
[ "$line" = "<3>tpx-backup@acme.service failed (timeout, exit status 5): still running at TimeoutStartSec=, stopped" ] ||
  { echo "hook after a timeout: $line"; exit 1; }

# Without the MONITOR_ variables the hook asks systemctl.
mkdir fake
cat >fake/systemctl <<'END'
#!/bin/sh
[ "$*" = "show -p Result -p ExecMainCode -p ExecMainStatus tpx-backup@acme.service" ] || exit 1
printf 'Result=exit-code\nExecMainCode=1\nExecMainStatus=1\nInvocationID=x\n'
END
chmod +x fake/systemctl
line=$(PATH=$work/fake:$PATH "$hook" acme out/report.json)
[ "$line" = "<3>$want" ] || { echo "hook through systemctl: $line"; exit 1; }

# An admin's command that fails fails the hook, with a line of its own.
status=0
MONITOR_SERVICE_RESULT=exit-code MONITOR_EXIT_CODE=exited MONITOR_EXIT_STATUS=2 TPX_BACKUP_ON_FAILURE=false \
  "$hook" acme out/report.json >out.txt || status=$?
[ $status -eq 1 ] && grep -qx '<3>TPX_BACKUP_ON_FAILURE (false) ended with status 1' out.txt ||
  { echo "a failing command: exit $status"; cat out.txt; exit 1; }

# A missing sites file: tpx fails (exit 2) naming it, so the unit fails instead of skipping.
status=0
"$bin/tpx" backup --sites "$work/missing.conf" --out out2 --quiet >/dev/null 2>err.txt || status=$?
[ $status -eq 2 ] && grep -q "$work/missing.conf" err.txt || { echo "a missing sites file: exit $status"; cat err.txt; exit 1; }
echo "backup units and hook: ok"
