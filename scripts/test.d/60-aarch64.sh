#!/usr/bin/env bash
# 64-bit ARM: cross-builds the renderer and the native tests for
# aarch64-linux-gnu (the frei0r plug-in too where the target's libstb and
# libexif are installed), checks that no fused multiply-add reached the renderer
# (AArch64 GCC contracts a * b + c by default), and runs the tests under
# qemu-user: the golden hashes and the identity tables against the
# reference. The frame hashes must equal the native build's, byte for byte.
# packages: @native g++-aarch64-linux-gnu binutils-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest frei0r-plugins-dev
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
need_stage_packages "$0"

cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$(jobs_count)"
fused=$(aarch64-linux-gnu-objdump -d build/aarch64/peel/libpeel.a build/aarch64/plugin/libpeel_plugin.a |
  grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' || true)
if [ "$fused" -ne 0 ]; then
  echo "the aarch64 renderer was built with $fused fused multiply-add instructions" >&2
  exit 1
fi
run_tests ctest --preset aarch64 -j "$(jobs_count)"
native=build/release/tests/frame_hashes.txt
if [ -f "$native" ]; then
  cmp "$native" build/aarch64/tests/frame_hashes.txt
  echo "aarch64 frame hashes equal the native build's ($(wc -l <"$native") requests)"
fi
