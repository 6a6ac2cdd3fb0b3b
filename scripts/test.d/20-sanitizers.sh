#!/usr/bin/env bash
# The native suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the concurrency test under ThreadSanitizer. The first report fails the run.
# packages: @native clang libclang-rt-14-dev frei0r-plugins-dev ffmpeg
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1

for preset in asan tsan; do
  echo "-- $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs_count)"
  ctest --preset "$preset" -j "$(jobs_count)"
done
