#!/bin/sh
# The demo: Corvalin against the controller simulator over TCP on 127.0.0.1,
# with a profile "Demo" whose settings name that address and port.
# Usage: scripts/demo.sh <bin folder> <demo folder> [interactive]
# Without "interactive" (under a virtual display) it saves a screenshot of
# the main window once the session is set up, then ends both programs.
set -e
BIN=$1
DEMO=$2
MODE=$3
rm -rf "$DEMO"
mkdir -p "$DEMO/root/Adf" "$DEMO/root/Users/Demo"
DEMO=$(cd "$DEMO" && pwd)
for f in tests/data/adf/*.adf8; do
  case "$f" in *_wrong_*) ;; *) cp "$f" "$DEMO/root/Adf/" ;; esac
done

# The simulator serves the pages of those descriptions under the numbers of
# its departments (BOILER 1/0, PUMP 2/0, PUMP.B 2/1, MIXER 3/0), so that each
# department Corvalin lists answers its requests.
ADF=tests/data/adf
"$BIN/ctrlsim" --tcp 0 --protocol cv71 --buffers 2 --records 96 --drift 2000 \
  --adf "$ADF/boiler.adf8:1:0" --adf "$ADF/pump.adf8:2:0" --adf "$ADF/pump.b.adf8:2:1" --adf "$ADF/mixer.adf8:3:0" \
  >"$DEMO/ctrlsim.out" 2>&1 &
SIM=$!
CV=""
cleanup() {
  # SIGTERM makes Corvalin save its run (windows, settings) before it ends.
  if [ -n "$CV" ] && kill "$CV" 2>/dev/null; then
    wait "$CV" 2>/dev/null || true
  fi
  kill "$SIM" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
PORT=""
i=0
while [ -z "$PORT" ] && [ $i -lt 50 ]; do
  PORT=$(sed -n 's/^tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$DEMO/ctrlsim.out")
  [ -n "$PORT" ] || sleep 0.1
  i=$((i + 1))
done
[ -n "$PORT" ] || { echo "the controller simulator did not start:"; cat "$DEMO/ctrlsim.out"; exit 1; }
echo "controller simulator on 127.0.0.1:$PORT"

# The demo profile: TCP/IP to the simulator, no start delay, and the print
# tasks window beside the main window rather than over its terminal window.
printf '[SYSTEM]\r\nComMode=2\r\n[TCP/IP]\r\nIP-Address=127.0.0.1\r\nIP-Port=%s\r\n[APPLICATION]\r\nSkipStartDelay=1\r\nBufferInfoTxt=1\r\n[PRINTMAN]\r\nTop=0\r\nLeft=990\r\n' \
  "$PORT" >"$DEMO/root/Users/Demo/Corvalin.ini"
export CORVALIN_ROOT="$DEMO/root"

if [ "$MODE" = interactive ]; then
  "$BIN/Corvalin" "-#$CORVALIN_ROOT/Users/Demo"
  exit 0
fi

"$BIN/Corvalin" "-#$CORVALIN_ROOT/Users/Demo" -X >"$DEMO/corvalin.log" 2>&1 &
CV=$!
# Set-up against the local simulator takes about a second; give the clock
# and the data-buffer read-out a few seconds to show in the status bar.
sleep 8
if ! kill -0 "$CV" 2>/dev/null; then
  echo "Corvalin ended early:"; cat "$DEMO/corvalin.log"; exit 1
fi
"$BIN/xshot" "$DEMO/corvalin.png"
echo "screenshot of the main window: $DEMO/corvalin.png"
