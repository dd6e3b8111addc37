#!/bin/sh
# Builds in Release and runs the demo: Corvalin against the controller
# simulator over TCP on 127.0.0.1. Without a display it runs under xvfb-run
# and saves a screenshot of the main window after the session is set up.
set -e
cd "$(dirname "$0")/.."
scripts/build.sh run
BIN=build/release/bin
"$BIN/cvutils_info"
if [ -z "$DISPLAY" ]; then
  xvfb-run -a -s "-screen 0 1280x800x24" sh scripts/demo.sh "$BIN" build/demo
else
  sh scripts/demo.sh "$BIN" build/demo interactive
fi
