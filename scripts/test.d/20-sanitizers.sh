#!/usr/bin/env bash
# The native suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the concurrency test under ThreadSanitizer. The first report fails the run.
# packages: @native clang libclang-rt-14-dev frei0r-plugins-dev ffmpeg
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"

# The sanitizer options come with the presets (CMakePresets.json).
for preset in asan tsan; do
  echo "-- $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs_count)"
  run_tests ctest --preset "$preset" -j "$(jobs_count)"
done
