#!/usr/bin/env bash
# The benchmark's output through a pipe: no colour codes unless asked for, and
# the summary line at the start of a line, where `grep ^summary` finds it.
set -u
bench=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for colour in "" --benchmark_color=false --benchmark_color=true; do
  output=$("$bench" --benchmark_filter='^Copy/720' $colour 2>&1 | cat)
  if [ "$colour" = --benchmark_color=true ]; then
    [[ "$output" == *$'\e['* ]] || fail "$colour: no colour codes"
    continue
  fi
  if [[ "$output" == *$'\e'* ]] || ! grep -q '^summary 720/480: Copy ' <<<"$output"; then
    fail "${colour:-no flag}: colour codes or no summary line: $(cat -v <<<"$output" | tail -2)"
  fi
done
[ "$failures" -eq 0 ] && echo "benchmark output is plain text through a pipe"
exit $((failures > 0))
