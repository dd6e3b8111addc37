#!/bin/sh
# Installs a build into a temporary prefix, checks what a Linux desktop
# needs is there, and starts the installed Corvalin with a new data root,
# which it seeds from <prefix>/share/corvalin.
# Usage: scripts/install_test.sh <build folder>
set -e
BUILD=$1
TMP=$(mktemp -d)
CV=""
cleanup() {
  # SIGTERM makes Corvalin save its run before it ends: wait for that,
  # then remove what it wrote.
  if [ -n "$CV" ] && kill "$CV" 2>/dev/null; then
    wait "$CV" 2>/dev/null || true
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT INT TERM
PREFIX=$TMP/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$TMP/install.log" 2>&1 || { cat "$TMP/install.log"; exit 1; }

for f in bin/Corvalin bin/CV_Graph bin/CVConfig bin/CVServerLink bin/CV7_Start lib/libCV_Utils.so.2 \
  share/corvalin/System/Setup180.bmp share/corvalin/System/About100.bmp share/corvalin/Users \
  share/applications/corvalin.desktop share/applications/cv_graph.desktop \
  share/applications/cvconfig.desktop share/applications/cvserverlink.desktop \
  share/icons/hicolor/48x48/apps/corvalin.png share/icons/hicolor/256x256/apps/cv_graph.png \
  share/icons/hicolor/32x32/apps/cvconfig.png share/icons/hicolor/16x16/apps/cvserverlink.png; do
  [ -e "$PREFIX/$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -qx "Exec=$PREFIX/bin/Corvalin" "$PREFIX/share/applications/corvalin.desktop" ||
  { echo "corvalin.desktop does not start the installed program:"; cat "$PREFIX/share/applications/corvalin.desktop"; exit 1; }
grep -qx "Icon=corvalin" "$PREFIX/share/applications/corvalin.desktop"
# The installed programs find the installed library.
ldd "$PREFIX/bin/Corvalin" | grep -q "libCV_Utils.so.2 => $PREFIX/" ||
  { echo "Corvalin does not load the installed libCV_Utils:"; ldd "$PREFIX/bin/Corvalin" | grep CV_Utils; exit 1; }

# A new data root, seeded at the first start.
ROOT=$TMP/root
mkdir -m 700 "$TMP/run"
CORVALIN_ROOT=$ROOT XDG_RUNTIME_DIR=$TMP/run QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  "$PREFIX/bin/Corvalin" >"$TMP/corvalin.log" 2>&1 &
CV=$!
i=0
while [ ! -d "$ROOT/Users/Default/Database" ] && [ $i -lt 300 ]; do
  kill -0 "$CV" 2>/dev/null || { echo "the installed Corvalin ended:"; cat "$TMP/corvalin.log"; exit 1; }
  sleep 0.1
  i=$((i + 1))
done
[ -d "$ROOT/Users/Default/Database" ] || { echo "no profile made in the new data root"; cat "$TMP/corvalin.log"; exit 1; }
cmp -s "$ROOT/System/Setup180.bmp" "$PREFIX/share/corvalin/System/Setup180.bmp" ||
  { echo "the new data root was not seeded from the installation"; exit 1; }
kill -0 "$CV" 2>/dev/null || { echo "the installed Corvalin ended:"; cat "$TMP/corvalin.log"; exit 1; }
echo "installed into $PREFIX and started with a new data root"
