#!/usr/bin/env bash
# The packages as a user gets them: CPack builds peel_<version>_amd64.deb
# (native build) and peel-<version>-win32.zip (peel.dll of the Windows
# build, built here when the Windows stage has not); the .deb is unpacked
# into a scratch root and its plug-in run by melt and GStreamer from that
# root's /usr/lib/frei0r-1, next to the system's frei0r folders, and its
# Kdenlive panel held to its plug-in.
# packages: @windows file frei0r-plugins-dev frei0r-plugins melt libpugixml-dev dpkg-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 -j "$(jobs_count)" --target peel_module

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
out=$PWD/build/packages
rm -rf "$out"
(cd build/release && cpack -G DEB -B "$out" >/dev/null)
(cd build/windows-i686 && cpack -G ZIP -B "$out" >/dev/null)
deb=$out/peel_${version}_amd64.deb
zip=$out/peel-${version}-win32.zip
fail() { echo "45-packages: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no $deb"
[ -f "$zip" ] || fail "no $zip"

listing=$(dpkg-deb -c "$deb")
for f in usr/lib/frei0r-1/peel.so usr/share/kdenlive/transitions/frei0r_peel.xml \
  usr/bin/peel-preview usr/bin/peel-join usr/share/doc/peel/README.md usr/share/doc/peel/LICENSE; do
  grep -q " \./$f\$" <<<"$listing" || fail "$f is not in $(basename "$deb")"
done
dpkg-deb -f "$deb" Version | grep -qx "$version" || fail "the .deb's version is not $version"
zip_files=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$zip_files" = "INSTALL-windows.txt LICENSE peel.dll " ] || fail "the zip holds: $zip_files"

root=$(mktemp -d /tmp/peel-deb-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
(cd "$root" && cmake -E tar xf "$zip" peel.dll)
cmp -s "$root/peel.dll" build/windows-i686/peel.dll || fail "the zip's peel.dll is not the tested one"
"$root/usr/bin/peel-preview" --help >/dev/null || fail "the packaged peel-preview does not run"

# The package's folder first, then the folders Debian's MLT searches by
# itself, which FREI0R_PATH would otherwise hide. A peel.so already in one of
# them would be found instead of the package's.
system_dirs="/usr/lib/frei0r-1 /usr/local/lib/frei0r-1 $HOME/.frei0r-1/lib"
for d in $system_dirs; do
  [ ! -e "$d/peel.so" ] || fail "$d/peel.so would stand in for the package's plug-in"
done
frei0r_path=$root/usr/lib/frei0r-1:$(echo "$system_dirs" | tr ' ' ':')
query=$(FREI0R_PATH=$frei0r_path melt -query transitions)
for t in frei0r.peel frei0r.cairoblend; do
  grep -q "^  - $t\$" <<<"$query" || fail "melt does not list $t with FREI0R_PATH=$frei0r_path"
done

# The installed plug-in in a Kdenlive-form project and in GStreamer, its
# frames checked against the build's; the installed panel against it.
export PEEL_FREI0R_PATH=$frei0r_path PEEL_REQUIRE_MELT=1 PEEL_REQUIRE_GSTREAMER=1
export PEEL_FREI0R_MODULE=$root/usr/lib/frei0r-1/peel.so
export PEEL_KDENLIVE_XML=$root/usr/share/kdenlive/transitions/frei0r_peel.xml
ctest --preset release -R '^(Kdenlive|GStreamer)' --no-tests=error
echo "packages: $(basename "$deb"), $(basename "$zip")"
