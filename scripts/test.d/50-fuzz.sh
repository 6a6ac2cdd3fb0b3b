#!/usr/bin/env bash
# A short fuzzing run of every target; any finding fails the stage.
# packages: cmake ninja-build clang libclang-rt-14-dev
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz 20
