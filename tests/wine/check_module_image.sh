#!/usr/bin/env bash
# Checks peel.dll as a file: exactly the two exports, only system DLLs
# imported and no allocator or thread functions among them, and SSE2 math
# with no x87 arithmetic anywhere in the code.
#   check_module_image.sh OBJDUMP peel.dll
set -uo pipefail
objdump=$1
dll=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }

# Exports: ordinal base 1, two entries, names in ordinal order.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep '^\s*\[ *[0-9]')
want_exports=$'\t[   0] vxDLLApplyEffect\n\t[   1] vxDLLGetEffInfo'
[ "$exports" = "$want_exports" ] || fail "exports are not exactly vxDLLApplyEffect @1, vxDLLGetEffInfo @2:"$'\n'"$exports"
grep -q "Ordinal Base 1$" <<<"$headers" || fail "export ordinal base is not 1"

# Imports: system DLLs only, and nothing that allocates or starts a thread.
dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers")
[ -n "$dlls" ] || fail "no import table found"
for d in $dlls; do
  case $d in kernel32.dll | user32.dll | msvcrt.dll) ;; *) fail "imports $d" ;; esac
done
imports=$(sed -n '/The Import Tables/,/^The Export Tables\|^PE File Base Relocations/p' <<<"$headers" |
  awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}')
for f in $imports; do
  case $f in
    *alloc* | *Alloc* | malloc | free | _strdup | *Thread* | _beginthread* | _Znw* | _Zna*)
      fail "imports $f" ;;
  esac
done

# Code: SSE2 doubles, and x87 only for moves, conversions and sign changes,
# never for arithmetic whose precision could differ from the native build.
code=$("$objdump" -d --no-show-raw-insn "$dll" | awk -F'\t' 'NF >= 2 {split($2, m, " "); print m[1]}')
grep -qx 'mulsd' <<<"$code" || fail "no SSE2 double arithmetic found"
x87=$(grep -E '^fi?(add|sub|mul|div)|^f(sqrt|sin|cos|ptan|patan|2xm1|yl2x|scale|prem|rndint|xtract)' <<<"$code" |
  sort | uniq -c)
[ -z "$x87" ] || fail "x87 arithmetic in the module:"$'\n'"$x87"

if [ "$failures" -eq 0 ]; then echo "module image: exports, imports and code are as required"; fi
exit $((failures > 0))
