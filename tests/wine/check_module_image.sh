#!/usr/bin/env bash
# Checks peel.dll as a file: exactly the two exports, only system DLLs
# imported and no allocator or thread functions among them, no static
# constructors, no smooth renderer, shadow or worker pool, and SSE2 math with no x87
# arithmetic anywhere in the code.
# Ends with "N passed, M failed".
#   check_module_image.sh OBJDUMP peel.dll
set -uo pipefail
objdump=$1
dll=$2
passed=0
failed=0
check() {  # check CONDITION-STATUS MESSAGE
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $2"; fi
}

headers=$("$objdump" -p "$dll")
check $? "$objdump cannot read $dll"

# Exports: ordinal base 1, two entries, names in ordinal order.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep '^\s*\[ *[0-9]')
[ "$exports" = $'\t[   0] vxDLLApplyEffect\n\t[   1] vxDLLGetEffInfo' ]
check $? "exports are not exactly vxDLLApplyEffect @1, vxDLLGetEffInfo @2:"$'\n'"$exports"
grep -q "Ordinal Base 1$" <<<"$headers"
check $? "export ordinal base is not 1"

# Imports: system DLLs only, and nothing that allocates or starts a thread.
dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers")
[ -n "$dlls" ]
check $? "no import table found"
for d in $dlls; do
  case $d in kernel32.dll | user32.dll | msvcrt.dll) true ;; *) false ;; esac
  check $? "imports $d"
done
imports=$(sed -n '/The Import Tables/,/^The Export Tables\|^PE File Base Relocations/p' <<<"$headers" |
  awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}')
for f in $imports; do
  case $f in *alloc* | *Alloc* | free | _strdup | *Thread* | _beginthread* | _Znw* | _Zna*) false ;; *) true ;; esac
  check $? "imports $f"
done

# No static constructors: DllMain is the entry point and no C runtime start-up
# code runs, so nothing would call them. The linker brackets the list with a
# -1 and a 0, 8 bytes in all when it is empty.
symbols=$("$objdump" -t "$dll")
ctors=$(awk '$NF == "___CTOR_LIST__" {print $(NF - 1)}' <<<"$symbols")
dtors=$(awk '$NF == "___DTOR_LIST__" {print $(NF - 1)}' <<<"$symbols")
[ -n "$ctors" ] && [ -n "$dtors" ] && [ $((dtors - ctors)) -eq 8 ]
check $? "static constructors in the module (they would never run)"

# The module draws the exact frames alone: no smooth renderer, no shadow, no
# Linux hosts' look, no worker pool.
# Symbol names only: the file's own path may hold any word.
extra=$(awk '/^\[/ {print $NF}' <<<"$symbols" | grep -iE 'smooth|shadow|shade|peellook|worker')
[ -z "$extra" ]
check $? "smooth, shadow or worker code linked into the module:"$'\n'"$(head -5 <<<"$extra")"

# Code: SSE2 doubles, and x87 only for moves, conversions and sign changes,
# never for arithmetic whose precision could differ from the native build.
code=$("$objdump" -d --no-show-raw-insn "$dll" | awk -F'\t' 'NF >= 2 {split($2, m, " "); print m[1]}')
grep -qx 'mulsd' <<<"$code"
check $? "no SSE2 double arithmetic found"
x87=$(grep -E '^fi?(add|sub|mul|div)|^f(sqrt|sin|cos|ptan|patan|2xm1|yl2x|scale|prem|rndint|xtract)' <<<"$code" |
  sort | uniq -c)
[ -z "$x87" ]
check $? "x87 arithmetic in the module:"$'\n'"$x87"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
