#!/usr/bin/env bash
# The GLSL form of the peel (glsl/peel.glsl) drawn on Mesa's software GPU
# through EGL with no display, its frames held to the library's smooth frames.
# packages: @native libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
# --no-tests=error: a label without tests means the shader tests were not built.
PEEL_REQUIRE_GLSL=1 EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 \
  run_tests ctest --preset release -L glsl --no-tests=error
