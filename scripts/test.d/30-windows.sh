#!/usr/bin/env bash
# The 32-bit Windows module: builds peel.dll and its wine host, then runs the
# host under wine with a Traditional Chinese and a Western ANSI code page,
# plus the image checks (exports, imports, no x87 arithmetic) and a clean
# rebuild that must give the same peel.dll. Ends with the totals of every
# check, "N passed, M failed".
# packages: @windows @wine locales
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"

# Wine takes its ANSI code page from the process locale; generate the two
# locales the runs use where we may (wine also understands the names alone).
if [ "$(id -u)" -eq 0 ]; then
  generate=0
  for l in zh_TW en_US; do
    locale -a 2>/dev/null | grep -qx "$l.utf8" && continue
    sed -i "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -qx "$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" >>/etc/locale.gen
    generate=1
  done
  [ "$generate" -eq 0 ] || locale-gen >/dev/null
fi

# The native build's frame hashes are what the module's frames must match.
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)" --target frame_hashes
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 -j "$(jobs_count)"

. scripts/wine-env.sh
echo "wine prefix: $WINEPREFIX"
peel_wine_boot

status=0
run_tests ctest --preset windows-i686 -j 2 || status=$?
wineserver --wait || true

# Each check program ends with "N passed, M failed"; add them up.
log=build/windows-i686/Testing/Temporary/LastTest.log
read -r passed failed reports < <(grep -hE '^[0-9]+ passed, [0-9]+ failed$' "$log" |
  awk '{p += $1; f += $3; n++} END {print p + 0, f + 0, n + 0}')
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi  # a run died before its summary
if [ "$reports" -eq 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
# A clean build of the module in another folder gives the same bytes, so the
# zip's peel.dll can be checked against a rebuild of its sources.
rebuild=$(mktemp -d /tmp/peel-rebuild-XXXXXX)
cmake --preset windows-i686 -B "$rebuild" >/dev/null
cmake --build "$rebuild" -j "$(jobs_count)" --target peel_module >/dev/null
if cmp -s "$rebuild/peel.dll" build/windows-i686/peel.dll; then
  passed=$((passed + 1))
else
  echo "30-windows: a clean rebuild of peel.dll gives other bytes: $(cmp "$rebuild/peel.dll" build/windows-i686/peel.dll)" >&2
  failed=$((failed + 1))
fi
rm -rf "$rebuild"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
