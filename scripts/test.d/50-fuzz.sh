#!/usr/bin/env bash
# A short fuzzing run of both targets; any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz 20
