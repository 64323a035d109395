# Sourced by the integration scripts with the bin folder as $1: a work folder that goes away
# at exit with a TPX home inside it, and tpxsim on a pseudo-terminal at $work/com1.
set -euo pipefail
# A check that fails without a word of its own still says where it stopped.
trap 'echo "$(basename "$0"):$LINENO: failed: $BASH_COMMAND" >&2' ERR
bin=$1
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
export TPX_HOME=$work/home XDG_CONFIG_HOME=$work/config
cd "$work"

# run_sim OPTIONS...: tpxsim --pty $work/com1 with the options; returns once the link exists.
run_sim() {
  rm -f "$work/com1"
  "$bin/tpxsim" --pty "$work/com1" "$@" >>"$work/sim.out" &
  sim=$!
  for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
  [ -e "$work/com1" ] || { echo "tpxsim did not start"; exit 1; }
}
# Stops tpxsim and checks that it ended cleanly (a sanitizer report or a crash on the way
# out fails the test).
stop_sim() {
  kill $sim
  local status=0
  wait $sim || status=$?
  sim=""
  [ $status -eq 0 ] || { echo "tpxsim exited with status $status"; return 1; }
}

# cancel_with_ctrl_c PID WHAT LIMIT_MS: SIGINT to a background tpx started under `set -m`, as a
# terminal's Ctrl-C reaches it; it must exit 5 within LIMIT_MS (err.txt shown otherwise).
cancel_with_ctrl_c() {
  local pid=$1 what=$2 limit=$3 t0 t1 status=0
  t0=$(date +%s%N)
  kill -INT "$pid"
  wait "$pid" || status=$?
  t1=$(date +%s%N)
  [ $status -eq 5 ] || { echo "Ctrl-C $what: exit $status"; cat err.txt; return 1; }
  echo "Ctrl-C $what: exit 5 after $(( (t1 - t0) / 1000000 )) ms"
  [ $(( (t1 - t0) / 1000000 )) -lt "$limit" ]
}
