# The project's own wine prefix, headless and quiet. Source it, then boot:
#   . scripts/wine-env.sh && peel_wine_boot && wine prog.exe
# PEEL_WINEPREFIX picks another prefix (default: build/wine-prefix).
_peel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${PEEL_WINEPREFIX:-$_peel_root/build/wine-prefix}"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers want a display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Creates the prefix once (several seconds); a lock serialises parallel callers.
peel_wine_boot() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/.peel-ready" ] && exit 0
    if ! wineboot --init >"$WINEPREFIX.log" 2>&1 || ! wineserver --wait; then
      echo "wineboot failed for $WINEPREFIX (see $WINEPREFIX.log)" >&2
      exit 1
    fi
    touch "$WINEPREFIX/.peel-ready"
  ) 9>"$WINEPREFIX.lock"
}
