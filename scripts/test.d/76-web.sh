#!/usr/bin/env bash
# The page (web/index.html) in Debian's headless Chromium, driven by
# puppeteer-core from npm (installed by the test into the build folder): no
# console errors, its frames held to the library's, Save frame's PNG.
# Run by a user who is not root, Chromium keeps its sandbox on: where user
# namespaces are not allowed (a chroot, many containers) that needs the
# set-uid helper of chromium-sandbox.
# packages: @native chromium chromium-sandbox nodejs npm
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
# --no-tests=error: a label without tests means the page test was not built.
PEEL_REQUIRE_WEB=1 run_tests ctest --preset release -L web --no-tests=error --output-on-failure
