#!/usr/bin/env bash
# scripts/preview in a scratch copy of the checkout whose cmake, dpkg-query and
# peel-preview only record how they were called: the build runs in the
# checkout, the tool in the caller's folder with the caller's arguments, and
# --out is added (the checkout's out/) only when none is given.
set -u
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

checkout=$work/checkout
mkdir -p "$checkout/scripts" "$checkout/build/preview/tools/peel_preview" "$work/bin" \
  "$work/pictures"
cp "$source_dir/scripts/preview" "$source_dir/scripts/lib.sh" "$checkout/scripts/"
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
echo "\$PWD" >>"$work/cmake-dirs"
STUB
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
cat >"$checkout/build/preview/tools/peel_preview/peel-preview" <<STUB
#!/bin/sh
{ echo "in \$PWD"; for a in "\$@"; do echo "\$a"; done; } >"$work/tool-call"
case " \$* " in *" --fail "*) exit 2 ;; esac
STUB
chmod +x "$work/bin/"* "$checkout/build/preview/tools/peel_preview/peel-preview"

# check FOLDER SCRIPT WANT ARGS...: run SCRIPT ARGS from FOLDER; WANT is the
# tool's folder and arguments, joined by '|'.
check() {
  local folder=$1 script=$2 want=$3 got
  shift 3
  rm -f "$work/tool-call" "$work/cmake-dirs"
  (cd "$folder" && PATH="$work/bin:$PATH" bash "$script" "$@") >/dev/null 2>&1 ||
    fail "$* exits $?"
  got=$(paste -sd'|' "$work/tool-call" 2>/dev/null)
  [ "$got" = "$want" ] || fail "$*: the tool got '$got', want '$want'"
  [ "$(sort -u "$work/cmake-dirs")" = "$checkout" ] || fail "$*: cmake did not run in the checkout"
}

pictures=$work/pictures
check "$pictures" "$checkout/scripts/preview" "in $pictures|--out|$checkout/out|--from|land.jpg" \
  --from land.jpg
check "$pictures" ../checkout/scripts/preview "in $pictures|--out|mydir" --out mydir
check "$pictures" ../checkout/scripts/preview "in $pictures|--quiet|--out=my dir" \
  --quiet "--out=my dir"
check "$checkout" scripts/preview "in $checkout|--out|$checkout/out"
(cd "$pictures" && PATH="$work/bin:$PATH" bash ../checkout/scripts/preview --fail) >/dev/null 2>&1
code=$?
[ "$code" -eq 2 ] || fail "the tool's exit code 2 came back as $code"

[ "$failures" -eq 0 ] && echo "scripts/preview passes its arguments as given"
exit $((failures > 0))
