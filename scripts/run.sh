#!/bin/sh
# Builds in Release and runs the main job.
set -e
cd "$(dirname "$0")/.."
scripts/build.sh run
BIN=build/release/bin
"$BIN/cvutils_info"
