#!/usr/bin/env bash
# The page test: the npm packages of tests/web/package-lock.json installed
# into the build folder, web/'s generated files made again from them and held
# to the committed ones, then the page in headless Chromium.
#   page_test.sh SOURCE_DIR WORK_DIR FIXTURE_PROGRAM
# Exits 77 (skipped) without chromium or npm, unless PEEL_REQUIRE_WEB is set.
set -euo pipefail
source_dir=$1 work=$2 fixture_program=$3
chromium=${PEEL_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ] || ! command -v npm >/dev/null; then
  echo "no chromium or npm (Debian: chromium, nodejs, npm): page test skipped"
  [ -n "${PEEL_REQUIRE_WEB:-}" ] && exit 1
  exit 77
fi
mkdir -p "$work"
cp "$source_dir/tests/web/package.json" "$source_dir/tests/web/package-lock.json" "$work/"
if ! cmp -s "$source_dir/tests/web/package-lock.json" "$work/node_modules/.package-lock.json.copy" 2>/dev/null; then
  if ! (cd "$work" && npm ci --no-audit --no-fund --loglevel=error); then
    echo "npm ci failed (above): the page test fetches tests/web/package-lock.json's packages from npm's registry once per build folder"
    exit 1
  fi
  cp "$source_dir/tests/web/package-lock.json" "$work/node_modules/.package-lock.json.copy"
fi

# The vendored files are what web/vendor/make.mjs makes of these packages.
made=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$made" "$scratch"' EXIT
node "$source_dir/web/vendor/make.mjs" "$work/node_modules" "$made"
for f in vendor/gl-transition.js vendor/LICENSES.md peel-glsl.js; do
  if ! cmp -s "$made/$f" "$source_dir/web/$f"; then
    echo "web/$f is not what web/vendor/make.mjs makes: run node web/vendor/make.mjs NODE_MODULES"
    exit 1
  fi
done
echo "ok: web/vendor and web/peel-glsl.js are made from the packages and glsl/peel.glsl"

mkdir -p "$scratch/fixture"
"$fixture_program" "$scratch/fixture"
# Run from beside its node_modules, where node finds puppeteer-core.
cp "$source_dir/tests/web/page_test.mjs" "$work/"
node "$work/page_test.mjs" \
  "$chromium" "$source_dir/web" "$scratch/fixture" "$scratch"
# PEEL_WEB_KEEP=DIR keeps the page's screenshot, its first frame and the fixture.
if [ -n "${PEEL_WEB_KEEP:-}" ]; then
  mkdir -p "$PEEL_WEB_KEEP" && cp -r "$scratch/page.png" "$scratch/page-frame.rgba" "$scratch/fixture" "$PEEL_WEB_KEEP/"
fi
