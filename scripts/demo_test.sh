#!/bin/sh
# The demo as `make run` starts it, off screen: once the session is set up a
# terminal window shows the page of the controller's first department, so
# when the demo ends Corvalin it records that window in "Desktop.set".
# Usage: scripts/demo_test.sh <bin folder> <scratch folder>
set -e
BIN=$1
DEMO=$2
cd "$(dirname "$0")/.."
mkdir -p "$DEMO"
mkdir -p -m 700 "$DEMO.run"
XDG_RUNTIME_DIR=$DEMO.run QT_QPA_PLATFORM=offscreen sh scripts/demo.sh "$BIN" "$DEMO" ||
  { echo "the demo failed"; cat "$DEMO/corvalin.log" "$DEMO/ctrlsim.out" 2>/dev/null; exit 1; }
DESK=$DEMO/root/Users/Demo/Desktop.set
[ -f "$DESK" ] || { echo "Corvalin recorded no windows:"; cat "$DEMO/corvalin.log"; exit 1; }
# A record is 1128 bytes: kind 1 (terminal), department 1, sub-department 0, page 0.
SIZE=$(wc -c <"$DESK")
FIRST=$(od -An -tu1 -N4 "$DESK" | tr -s ' ' | sed 's/^ //')
if [ "$SIZE" -lt 1128 ] || [ "$FIRST" != "1 1 0 0" ]; then
  echo "no terminal window of department 01.00 page 00 was open (Desktop.set: $SIZE bytes, first record $FIRST)"
  cat "$DEMO/corvalin.log"
  exit 1
fi
echo "the demo showed department 01.00, page 00"
