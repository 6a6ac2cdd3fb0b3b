#!/usr/bin/env bash
# What a user finds out from the two commands themselves: --version prints the
# project's version whatever else is given, -h is --help, and the help names
# every limit the options enforce (the man pages are made from it).
# usage: tools_version_test.sh VERSION PEEL_PREVIEW PEEL_JOIN
set -u
version=$1 preview=$2 join=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in "$preview" "$join"; do
  name=$(basename "$tool")
  for args in "--version" "--no-such-option --version" "--version --help"; do
    # shellcheck disable=SC2086  # the cases are lists of words
    got=$("$tool" $args 2>&1)
    code=$?
    [ "$code" -eq 0 ] && [ "$got" = "$name $version" ] || fail "$name $args -> exit $code, '$got'"
  done
  help=$("$tool" --help) || fail "$name --help exits $?"
  [ "$("$tool" -h)" = "$help" ] || fail "$name -h is not --help"
  for line in "-h, --help" "--version"; do
    grep -qF -- "$line" <<<"$help" || fail "$name --help does not list $line"
  done
done

# Each limit as the help words it: peel-preview's, then peel-join's.
check_limits() {
  local tool=$1 help phrase
  help=$("$tool" --help | tr -s ' \n' '  ')
  shift
  for phrase in "$@"; do
    grep -qF -- "$phrase" <<<"$help" || fail "$(basename "$tool") --help does not say '$phrase'"
  done
}
check_limits "$preview" "from 2 to 100000" "each side from 1 to 16384" "0 to 64" \
  "past 1000 frames the names have more digits"
check_limits "$join" "at most 3600" "frame rate from 1 to 1000" "even sides from 2 to 16384" \
  "0 to 51" "0 to 64" "at least two frames"

[ "$failures" -eq 0 ] && echo "both commands' --version, -h and limits checked"
exit $((failures > 0))
