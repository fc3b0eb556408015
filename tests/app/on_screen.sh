#!/usr/bin/env bash
# Runs a window test on an X screen of a given size with a window manager, as
# a user's desktop has them: Xvfb on a free display, openbox framing and
# placing the windows. The test gets the screen through QT_QPA_PLATFORM=xcb.
#   on_screen.sh WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
#
# Xvfb chooses the display itself (-displayfd), which no other server can take
# between the choice and the start, as can happen when a free number is picked
# from lock files. It never resets (-noreset): by default it does so each time
# its last client leaves, as the probes below do, and a client that connects
# during a reset is turned away. Both servers are waited for on exit, so the
# next run never meets this one's display half torn down.
set -euo pipefail
size=$1
shift
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (./do installs it)"; exit 77; }
done

readonly kStartTries=300   # a tenth of a second each
work=$(mktemp -d)
server=
manager=
stop() {
  [[ -n $manager ]] && { kill "$manager" 2>/dev/null; wait "$manager" 2>/dev/null || true; }
  [[ -n $server ]] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM INT

# Waits until the command succeeds; false if it never does.
await() {
  for _ in $(seq "$kStartTries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
read -r number <"$work/display" || true
export DISPLAY=:${number:-}
if [[ -z ${number:-} ]] || ! await xprop -root _XKB_RULES_NAMES >/dev/null 2>&1; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi

openbox --sm-disable >"$work/openbox.log" 2>&1 &
manager=$!
# The manager is up once it lists what it supports on the root window, which
# it does after naming itself there. The toolkit reads that list once, when
# it connects, and reads no frame extents without it.
manager_is_up() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_FRAME_EXTENTS; }
if ! await manager_is_up; then
  echo "openbox did not start on $DISPLAY:"; cat "$work/openbox.log"; exit 1
fi
QT_QPA_PLATFORM=xcb "$@"
