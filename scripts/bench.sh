#!/bin/sh
# Builds and runs every benchmark program.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh build bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCV_TESTS=OFF -DCV_BENCH=ON
cmake --build build/bench -j "$(nproc)"
found=0
for b in build/bench/bin/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $b"
  "$b"
done
[ "$found" = 1 ] || echo "no benchmark programs yet"
