#!/usr/bin/env bash
# The native MLT transition (libmltpeel.so) inside melt: frames in each pixel
# format against the frei0r plug-in's, its properties, slices and a project in
# Kdenlive's form. Installs MLT's development files and melt when missing.
# packages: @native libmlt-dev melt frei0r-plugins-dev libstb-dev libexif-dev
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
# --no-tests=error: a label without tests means the module or its tests were not built.
PEEL_REQUIRE_MELT=1 ctest --preset release -L mlt --no-tests=error
