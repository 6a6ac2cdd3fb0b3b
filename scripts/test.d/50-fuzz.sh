#!/usr/bin/env bash
# A short fuzzing run of every target; any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz 20
