#!/usr/bin/env bash
# The frei0r plug-in: peel.so loaded by dlopen as a host does, then inside
# MLT's melt on still pictures. Installs melt, frei0r.h and stb when missing.
# packages: @native frei0r-plugins-dev melt libpugixml-dev
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
# --no-tests=error: a label without tests means the plug-in or a test was not built.
run_tests ctest --preset release -L frei0r --no-tests=error
PEEL_REQUIRE_MELT=1 run_tests ctest --preset release -L melt --no-tests=error
