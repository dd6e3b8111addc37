#!/bin/sh
# Release build of every program.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh build "$@"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCV_TESTS=OFF
cmake --build build/release -j "$(nproc)"
