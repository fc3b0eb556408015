#!/usr/bin/env bash
# Runs a window test on an X screen of a given size with a window manager, as
# a user's desktop has them: Xvfb on a free display, openbox framing and
# placing the windows. The test gets the screen through QT_QPA_PLATFORM=xcb.
#   on_screen.sh WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
set -euo pipefail
size=$1
shift
if [[ ${1:-} != --inside ]]; then
  for tool in xvfb-run openbox xprop; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool (./do installs it)"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$0" "$size" --inside "$@"
fi
shift

openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill "$manager" 2>/dev/null; wait "$manager" 2>/dev/null || true' EXIT
# The manager is up once it names itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start"; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
