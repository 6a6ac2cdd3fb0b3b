#!/usr/bin/env bash
# Runs the built peel-preview as a user would: bad input gives exit code 2 and
# exactly one line on stderr; a good run writes the pictures.
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect_error() {
  local code lines
  "$tool" "$@" >"$work/stdout" 2>"$work/stderr"
  code=$?
  lines=$(wc -l <"$work/stderr")
  [ "$code" -eq 2 ] || fail "$* -> exit $code, want 2"
  [ "$lines" -eq 1 ] || fail "$* -> $lines lines on stderr, want 1: $(cat "$work/stderr")"
  [ -s "$work/stdout" ] && fail "$* -> wrote to stdout"
  [ -e "$work/out" ] && fail "$* -> created the output folder"
  return 0
}

printf 'not a picture' >"$work/garbage.jpg"
touch "$work/plain-file"
cd "$work" || exit 1
expect_error --frames 1
expect_error --size 0x0
expect_error --size 16385x10
expect_error --corner sideways
expect_error --colour xyz
expect_error --no-such-option
expect_error --from "$work/missing.png"
expect_error --to "$work/garbage.jpg"
expect_error --out "$work/plain-file/out"
expect_error --frames 5 --frames 6
expect_error --reverse --reverse
expect_error --colour ffffff --color 000000
expect_error --from --out "$work/out"
expect_error --fit fill
"$tool" --from --out o1 2>&1 | grep -q -- "--from needs a file name" || fail "--from --out o1 does not say --from needs a file name"
"$tool" --frames 5 --frames 6 2>&1 | grep -q -- "--frames is given more than once" || fail "a repeated --frames is not named"

"$tool" --help >"$work/help" 2>&1 || fail "--help exits $?"
grep -q -- "--corner" "$work/help" || fail "--help does not list --corner"

PATH=/nonexistent "$tool" --size 16x9 --frames 3 --out "$work/out" >"$work/stdout" 2>"$work/stderr"
code=$?
[ "$code" -eq 0 ] || fail "good run exits $code: $(cat "$work/stderr")"
for f in frame_000.png frame_001.png frame_002.png contact_sheet.png; do
  [ -s "$work/out/$f" ] || fail "good run did not write $f"
done
grep -q "ffmpeg is not on PATH" "$work/stderr" || fail "no note about the missing ffmpeg"
PATH=/nonexistent "$tool" --size 16x9 --frames 3 --color 00ff00 --fit cover --background 102030 \
  --out "$work/out" --quiet || fail "--color, --fit and --background are refused"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "more than the ffmpeg note on stderr"

# A signal that ends a run leaves the frames already written and none of the
# hidden temporary files (frames in flight, the GIF's and the MP4's).
# env --default-signal: a background job would otherwise start with SIGINT ignored.
for sig in INT TERM HUP; do
  dir=$work/signal-$sig
  env --default-signal="$sig" "$tool" --size 1920x1080 --frames 2000 --quiet --out "$dir" \
    >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    compgen -G "$dir/frame_*.png" >/dev/null && break
    sleep 0.05
  done
  kill -s "$sig" "$pid"
  wait "$pid"
  code=$?
  [ "$code" -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit $code, not the signal's"
  leftovers=$(find "$dir" -name '.*' -type f | wc -l)
  [ "$leftovers" -eq 0 ] || fail "SIG$sig left $leftovers temporary files: $(ls -A "$dir" | grep '^\.' | head -3)"
  compgen -G "$dir/frame_*.png" >/dev/null || fail "SIG$sig removed the finished frames"
done

[ "$failures" -eq 0 ] && echo "all preview command-line checks passed"
exit $((failures > 0))
