#!/bin/sh
# Builds the fuzz programs with clang (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, every library of the suite instrumented for
# coverage) and runs each for a number of seconds.
# Usage: scripts/fuzz.sh [seconds per program, default 60] [program...]
# FUZZ_JOBS sets the build jobs, FUZZ_WORKERS the fuzzing processes per
# program (both default to every core).
# Each program starts from its replayed corpus (tests/data/fuzz/...) and keeps
# what it finds in build/fuzz/work/<program>/: new inputs in corpus/, inputs
# that crash, leak or hang beside it. Both stay between runs; a finding worth
# keeping is minimised and copied into the replayed corpus by hand.
set -e
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
jobs=${FUZZ_JOBS:-$(nproc)}
workers=${FUZZ_WORKERS:-$(nproc)}
scripts/deps.sh build fuzz
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCV_FUZZ=ON -DCV_SANITIZE=ON -DCV_TESTS=OFF $launcher >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets

export ASAN_OPTIONS="abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
failed=""
ran=0
while read -r name corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ]; then
    case " $* " in *" $name "*) ;; *) continue ;; esac
  fi
  work="build/fuzz/work/$name"
  mkdir -p "$work/corpus"
  echo "== $name ($secs s, $workers workers)"
  ran=$((ran + 1))
  # New inputs go to the first folder; the replayed corpus is only read.
  # The workers are forked processes; the first crash, leak, hang or
  # out-of-memory of any of them ends the program's run as a finding.
  if ! "build/fuzz/bin/$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
      -artifact_prefix="$work/" "$work/corpus" "$corpus" >"$work/last.log" 2>&1; then
    failed="$failed $name"
    tail -40 "$work/last.log"
  else
    grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units|cov:" "$work/last.log" | tail -2
  fi
done < build/fuzz/fuzz_targets.txt
[ "$ran" -gt 0 ] || { echo "no fuzz program matched"; exit 1; }
if [ -n "$failed" ]; then
  echo "findings in:$failed (see build/fuzz/work/<program>/)"
  exit 1
fi
echo "no findings in $ran programs"
