#!/usr/bin/env bash
# need_packages (scripts/lib.sh) run by a user who is not root: the three lines
# it prints and its exit code, on a stub system (id, dpkg-query, dpkg, sudo)
# where only the case's packages are installed.
set -u
lib=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

for tool in bash tr grep sed cat; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
cat >"$stubs/id" <<'STUB'
#!/bin/bash
case "$1" in -u) echo 1000 ;; -nG) echo "$STUB_GROUPS" ;; esac
STUB
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/bash
for p in $STUB_INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
STUB
cat >"$stubs/dpkg" <<'STUB'
#!/bin/bash
[ "$1" = --print-foreign-architectures ] && printf '%s' "${STUB_FOREIGN:+$STUB_FOREIGN$'\n'}"
STUB
chmod +x "$stubs/id" "$stubs/dpkg-query" "$stubs/dpkg"

apt="apt-get -o DPkg::Lock::Timeout=600"
# groups | sudo program | installed | foreign arch | packages asked for | the third line ("" = none: returns 0)
cases=(
  "user|no|cmake|-|cmake ninja-build g++|  su -c '$apt update && $apt install -y ninja-build g++'"
  "user sudo|yes|-|-|cmake|  sudo sh -c '$apt update && $apt install -y cmake'"
  "user sudo|no|-|-|cmake|  su -c '$apt update && $apt install -y cmake'"
  "user sudoers|yes|-|-|cmake|  su -c '$apt update && $apt install -y cmake'"
  "user|no|wine|-|wine wine32:i386|  su -c 'dpkg --add-architecture i386 && $apt update && $apt install -y wine32:i386'"
  "user sudo|yes|-|i386|wine32:i386|  sudo sh -c '$apt update && $apt install -y wine32:i386'"
  "user|no|cmake g++|-|cmake g++ cmake|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r groups sudo installed foreign asked third <<<"$c"
  rm -f "$stubs/sudo"
  [ "$sudo" = no ] || { printf '#!/bin/bash\nexit 0\n' >"$stubs/sudo" && chmod +x "$stubs/sudo"; }
  [ "$installed" != - ] || installed=""
  [ "$foreign" != - ] || foreign=""
  # shellcheck disable=SC2016,SC2086  # the inner script's own "$1"; $asked is a list of words
  out=$(STUB_GROUPS=$groups STUB_INSTALLED=$installed STUB_FOREIGN=$foreign PATH=$stubs \
    "$stubs/bash" -c '. "$1"; shift; need_packages "$@"; echo returned' _ "$lib" $asked 2>"$stubs/stderr")
  status=$?
  err=$(cat "$stubs/stderr")
  if [ -z "$third" ]; then
    [ "$status" -eq 0 ] && [ "$out" = returned ] && [ -z "$err" ] ||
      fail "[$c]: status $status, stdout '$out', stderr '$err'"
    continue
  fi
  missing=${third##*install -y }
  want="missing Debian packages: ${missing%\'}
install them as root, then run this command again:
$third"
  [ "$status" -eq 1 ] && [ -z "$out" ] && [ "$err" = "$want" ] ||
    fail "[$c]: status $status, stdout '$out', stderr:
$err"
done
[ "$failures" -eq 0 ] && echo "need_packages prints the right install line in every case"
exit $((failures > 0))
