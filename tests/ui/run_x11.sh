#!/usr/bin/env bash
# Runs a Qt test program on a real X server: a private Xvfb, with the openbox window manager
# ("openbox") or without any ("none"). Exit status 77 (skipped) when a tool is missing.
#   run_x11.sh openbox|none PROGRAM [ARGS...]
set -euo pipefail
wm=$1
shift
need=(Xvfb xdotool)
[ "$wm" = none ] || need+=("$wm")
for tool in "${need[@]}"; do
  command -v "$tool" >/dev/null || { echo "run_x11: $tool is not installed (scripts/install-deps)"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM

# Xvfb picks a free display and writes its number once it accepts connections.
Xvfb -displayfd 5 -screen 0 1366x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "run_x11: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

if [ "$wm" != none ]; then
  HOME="$work" "$wm" --sm-disable >"$work/wm.log" 2>&1 &
  pids+=($!)
  # Managing once it has announced itself on the root window (or after a second).
  for _ in $(seq 20); do
    command -v xprop >/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  sleep 0.3
fi

export QT_QPA_PLATFORM=xcb
export TPX_X11_WM="$wm"
# In the background, so that a signal to this script ends the test as well (cleanup).
"$@" &
pids=("$!" "${pids[@]}")
status=0
wait "${pids[0]}" || status=$?
exit "$status"
