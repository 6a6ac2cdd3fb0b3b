#!/usr/bin/env bash
# The packages as a user gets them: CPack builds peel_<version>_amd64.deb
# (native build) and peel-<version>-win32.zip (peel.dll of the Windows
# build, built here when the Windows stage has not); the .deb is unpacked
# into a scratch root and its plug-in run by melt and GStreamer from that
# root's /usr/lib/frei0r-1, next to the system's frei0r folders, and its
# Kdenlive panel held to its plug-in; its MLT module is run by melt from the
# root's /usr/lib/x86_64-linux-gnu/mlt-7. Then (as root) the package is
# installed with apt-get, melt must find and render the plug-in with no
# FREI0R_PATH and the module with no MLT_REPOSITORY, and the machine's own
# peel, if any, is put back.
# packages: @windows libobs-dev libmlt-dev file frei0r-plugins-dev frei0r-plugins melt libpugixml-dev dpkg-dev dpkg-repack gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad gstreamer1.0-plugins-good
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
  usr/lib/x86_64-linux-gnu/obs-plugins/peel-obs.so usr/share/obs/obs-plugins/peel-obs/locale/en-US.ini \
  usr/lib/x86_64-linux-gnu/mlt-7/libmltpeel.so usr/share/mlt-7/peel/transition_peel.yml \
  usr/share/kdenlive/transitions/peel.xml usr/share/kdenlive/transitions/frei0r_peel_hidden.xml \
  usr/bin/peel-preview usr/bin/peel-join usr/share/doc/peel/README.md usr/share/doc/peel/LICENSE; do
  grep -q " \./$f\$" <<<"$listing" || fail "$f is not in $(basename "$deb")"
done
dpkg-deb -f "$deb" Version | grep -qx "$version" || fail "the .deb's version is not $version"
dpkg-deb -f "$deb" Recommends | grep -qw ffmpeg || fail "the .deb does not recommend ffmpeg"
zip_files=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$zip_files" = "INSTALL-windows.txt LICENSE peel.dll " ] || fail "the zip holds: $zip_files"

root=$(mktemp -d /tmp/peel-deb-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
(cd "$root" && cmake -E tar xf "$zip" peel.dll)
cmp -s "$root/peel.dll" build/windows-i686/peel.dll || fail "the zip's peel.dll is not the tested one"
"$root/usr/bin/peel-preview" --help >/dev/null || fail "the packaged peel-preview does not run"
"$root/usr/bin/peel-join" --help >/dev/null || fail "the packaged peel-join does not run"

# The package's folder first, then a scratch folder of links to every plug-in
# of the folders Debian's MLT searches by itself (which FREI0R_PATH would
# otherwise hide) but peel.so: an installed peel, the package's or a
# developer's own, cannot stand in for the one under test.
links=$(mktemp -d /tmp/peel-frei0r-XXXXXX)
trap 'rm -rf "$root" "$links"' EXIT
for d in /usr/lib/frei0r-1 /usr/local/lib/frei0r-1 "$HOME/.frei0r-1/lib"; do
  for f in "$d"/*.so; do
    name=$(basename "$f")
    [ -e "$f" ] && [ "$name" != peel.so ] && [ ! -e "$links/$name" ] || continue
    ln -s "$f" "$links/$name"
  done
done
frei0r_path=$root/usr/lib/frei0r-1:$links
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
unset PEEL_FREI0R_PATH PEEL_FREI0R_MODULE PEEL_KDENLIVE_XML
# The packaged MLT module and its service description, in melt.
PEEL_MLT_MODULE_DIR=$root/usr/lib/x86_64-linux-gnu/mlt-7 PEEL_MLT_DATA_DIR=$root/usr/share/mlt-7 \
  PEEL_REQUIRE_MELT=1 ctest --preset release -L mlt --no-tests=error

# The package installed as a user installs it (root only), then the machine
# put back as it was: a peel that was installed is repacked first and
# reinstalled, else the package is removed (purged when dpkg never knew it).
installed_test() {
  local before saved="" scratch
  before=$(dpkg-query -W -f='${db:Status-Status}' peel 2>/dev/null || echo not-installed)
  scratch=$(mktemp -d /tmp/peel-installed-XXXXXX)
  if [ "$before" = installed ]; then
    (cd "$scratch" && dpkg-repack peel >/dev/null) || fail "cannot repack the installed peel"
    saved=$(echo "$scratch"/peel_*.deb)
  fi
  # shellcheck disable=SC2064  # the trap keeps this call's values
  trap "restore_peel '$before' '$saved'; rm -rf '$root' '$links' '$scratch'" EXIT
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$deb" >/dev/null ||
    fail "apt-get cannot install $(basename "$deb")"
  dpkg-query -W -f='${Version}' peel | grep -qx "$version" || fail "peel $version is not installed"

  env -u FREI0R_PATH melt -query transitions | grep -q '^  - frei0r.peel$' ||
    fail "melt does not list frei0r.peel without FREI0R_PATH once the package is installed"
  local render=(color:red out=2 -track color:blue out=2 -transition frei0r.peel in=0 out=2
    a_track=0 b_track=1 progress=0.4 corner=top-left -profile atsc_720p_25)
  env -u FREI0R_PATH LD_DEBUG=files melt -quiet "${render[@]}" \
    -consumer avformat:"$scratch/installed%d.png" vcodec=png start_number=0 real_time=0 \
    2>"$scratch/melt.log" || fail "melt cannot render with the installed plug-in"
  grep -q 'file=/usr/lib/frei0r-1/peel.so ' "$scratch/melt.log" ||
    fail "melt did not load /usr/lib/frei0r-1/peel.so"
  FREI0R_PATH=$PWD/build/release/frei0r-1 melt -quiet "${render[@]}" \
    -consumer avformat:"$scratch/built%d.png" vcodec=png start_number=0 real_time=0 \
    2>/dev/null || fail "melt cannot render with the build's plug-in"
  for k in 0 1 2; do
    cmp -s "$scratch/installed$k.png" "$scratch/built$k.png" ||
      fail "frame $k of the installed plug-in is not the build's"
  done
  # The native transition from MLT's own folders, with no environment.
  env -u MLT_REPOSITORY -u MLT_DATA melt -query transitions | grep -q '^  - peel$' ||
    fail "melt does not list the native peel once the package is installed"
  env -u MLT_REPOSITORY -u MLT_DATA LD_DEBUG=files melt -quiet color:red out=2 -track color:blue out=2 \
    -transition peel in=0 out=2 a_track=0 b_track=1 -profile atsc_720p_25 \
    -consumer avformat:"$scratch/native%d.png" vcodec=png start_number=0 real_time=0 \
    2>"$scratch/native.log" || fail "melt cannot render the installed native peel"
  grep -q 'file=/usr/lib/x86_64-linux-gnu/mlt-7/libmltpeel.so ' "$scratch/native.log" ||
    fail "melt did not load /usr/lib/x86_64-linux-gnu/mlt-7/libmltpeel.so"
  echo "installed: peel $version rendered by melt from /usr/lib/frei0r-1 (was: $before)"
}

# Puts back the peel the machine had: BEFORE is dpkg's status word, SAVED a
# repacked .deb of an installed one.
restore_peel() {
  local apt="apt-get -o DPkg::Lock::Timeout=600 -y -q"
  case "$1" in
    installed) $apt install --allow-downgrades --no-install-recommends "$2" >/dev/null ;;
    config-files) dpkg --remove peel >/dev/null ;;
    *) dpkg --purge peel >/dev/null ;;
  esac || echo "45-packages: could not put back the machine's peel ($1)" >&2
}

if [ "$(id -u)" -eq 0 ]; then
  installed_test
else
  echo "45-packages: the install test needs root; skipped" >&2
fi
echo "packages: $(basename "$deb"), $(basename "$zip")"
