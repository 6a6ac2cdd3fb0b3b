#!/usr/bin/env bash
# The OBS Studio module in a headless libobs host: Xvfb on a free display
# (xvfb-run -a), OpenGL on EGL through Mesa's llvmpipe, the transition's
# frames read back from the GPU and held byte for byte to the library's.
# packages: @native libobs-dev obs-studio xvfb xauth libx11-dev libegl-mesa0 libgl1-mesa-dri
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
# --no-tests=error: a label without tests means the module or its tests were not built.
PEEL_REQUIRE_OBS=1 LIBGL_ALWAYS_SOFTWARE=1 run_tests xvfb-run -a -s "-screen 0 1280x720x24" \
  ctest --preset release -L obs --no-tests=error
