#!/usr/bin/env bash
# Frames must not change with the flags a user adds: build with hostile ones,
# check no fused multiply-add reached the renderer, and run the frame tests.
# packages: @native binutils
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
need_stage_packages "$0"

cmake --preset user-flags >/dev/null
cmake --build --preset user-flags -j "$(jobs_count)"
fused=$(objdump -d build/user-flags/peel/libpeel.a build/user-flags/plugin/libpeel_plugin.a |
  grep -cE '\svf(n)?m(add|sub)[0-9]' || true)
if [ "$fused" -ne 0 ]; then
  echo "the renderer was built with $fused fused multiply-add instructions" >&2
  exit 1
fi
run_tests ctest --preset user-flags -j "$(jobs_count)"
