#!/bin/sh
# Runs one UI test program on a private X server with a window manager
# (openbox), as a desktop would show it: real window activation, real
# minimising, a real screen for the scale factor.
set -u
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
    echo "Xvfb or openbox is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'kill "$wm" "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The server names a free display itself.
Xvfb -displayfd 3 -screen 0 2400x1600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log"
    exit 1
fi
DISPLAY=:$(cat "$work/display")
export DISPLAY
openbox >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$@"
