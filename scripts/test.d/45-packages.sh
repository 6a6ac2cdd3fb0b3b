#!/usr/bin/env bash
# The packages as a user gets them. CPack builds one .deb per host
# (frei0r-plugin-peel, mlt-plugin-peel, obs-plugin-peel, peel-tools) and the
# metapackage peel
# from the native build, and peel-<version>-win32.zip from the Windows one.
# Each .deb's files must be the README's list for it, its Depends dpkg's, its
# doc folder Debian's (machine-readable copyright, changelog.gz, the README
# with the docs it links), and lintian must find no error. A build without
# the commands must make cpack refuse, unless a partial package is asked for.
# The frei0r package's plug-in is run by melt and GStreamer from an unpacked
# root, the MLT package's module by melt from its root too. Then (as root) each package is installed alone with apt-get and
# removed, then all five together, and the machine's own peel packages, if
# any, are put back.
# packages: @windows libobs-dev libmlt-dev file frei0r-plugins-dev frei0r-plugins melt libpugixml-dev dpkg-dev dpkg-repack help2man lintian man-db gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad gstreamer1.0-plugins-good
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

need_stage_packages "$0"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(jobs_count)"
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 -j "$(jobs_count)" --target peel_module

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
out=$PWD/build/packages
rm -rf "$out"
(cd build/release && cpack -G DEB -B "$out" >/dev/null)
(cd build/windows-i686 && cpack -G ZIP -B "$out" >/dev/null)
fail() { echo "45-packages: $*" >&2; exit 1; }
words() { tr '\n' ' ' <<<"$1"; }
parts=(frei0r-plugin-peel mlt-plugin-peel obs-plugin-peel peel-tools)
packages=("${parts[@]}" peel)
deb_of() { echo "$out/$1_${version}_${arch}.deb"; }
zip=$out/peel-${version}-win32.zip
for p in "${packages[@]}"; do [ -f "$(deb_of "$p")" ] || fail "no $(deb_of "$p")"; done
[ -f "$zip" ] || fail "no $zip"
made=$(cd "$out" && ls ./*.deb | sort | tr '\n' ' ')
[ "$(echo "$made" | wc -w)" -eq 5 ] || fail "cpack made other packages: $made"

# What the README's package table lists for PACKAGE, one path a line.
readme_files() {
  grep "^| \`$1\` |" README.md | { grep -o '`/usr/[^`]*`' || true; } | tr -d '`' |
    sed "s|/x86_64-linux-gnu/|/$multiarch/|" | sort
}
# The files of PACKAGE (dpkg -L or dpkg-deb -c output on stdin, unpacked
# under ROOT) outside its doc folder.
own_files() {
  sed 's|^\./|/|' | grep -v "^/usr/share/doc/$1/" | while read -r f; do
    [ -d "$2$f" ] || echo "$f"
  done | sort
}

root=$(mktemp -d /tmp/peel-deb-XXXXXX)
trap 'rm -rf "$root"' EXIT
for p in "${packages[@]}"; do
  deb=$(deb_of "$p")
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Version)" = "$version" ] || fail "$p's version is not $version"
  [ "$(field Section)" = video ] || fail "$p's section is not video"
  dpkg -x "$deb" "$root"
  want=$(readme_files "$p")
  got=$(dpkg-deb -c "$deb" | awk '{print $NF}' | own_files "$p" "$root")
  [ "$got" = "$want" ] || fail "$p holds $(words "$got"), the README says $(words "$want")"
  # Debian's doc folder: copyright in the machine-readable form, the changelog.
  doc=$root/usr/share/doc/$p
  head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$p's copyright is not machine-readable"
  grep -q '^License: Expat$' "$doc/copyright" || fail "$p's copyright names no licence"
  zcat "$doc/changelog.gz" | head -1 | grep -q "^peel ($version) " ||
    fail "$p's changelog.gz does not start with $version"
done
# Depends: the libraries each links (dpkg-shlibdeps), no more; the metapackage all four.
depends() { dpkg-deb -f "$(deb_of "$1")" Depends; }
for p in "${parts[@]}"; do grep -q 'libc6 (>=' <<<"$(depends "$p")" || fail "$p has no Depends of its libraries"; done
grep -q libobs0 <<<"$(depends obs-plugin-peel)" || fail "obs-plugin-peel does not depend on libobs0"
for p in frei0r-plugin-peel mlt-plugin-peel peel-tools; do
  grep -q libobs <<<"$(depends "$p")" && fail "$p depends on libobs"
done
grep -q libmlt7 <<<"$(depends mlt-plugin-peel)" || fail "mlt-plugin-peel does not depend on libmlt7"
# The back picture is read by stb and turned upright with libexif in each host.
for p in frei0r-plugin-peel mlt-plugin-peel obs-plugin-peel; do
  grep -q libexif12 <<<"$(depends "$p")" || fail "$p does not depend on libexif12"
done
grep -q libavcodec <<<"$(depends peel-tools)" || fail "peel-tools does not depend on FFmpeg's libraries"
[ "$(depends peel)" = "frei0r-plugin-peel (= $version), mlt-plugin-peel (= $version), obs-plugin-peel (= $version), peel-tools (= $version)" ] ||
  fail "peel depends on: $(depends peel)"
dpkg-deb -f "$(deb_of peel-tools)" Recommends | grep -qw ffmpeg || fail "peel-tools does not recommend ffmpeg"

# The installed README: every link it makes resolves in its folder.
for p in "${parts[@]}"; do
  doc=$root/usr/share/doc/$p
  [ -f "$doc/README.md" ] || fail "$p has no README.md"
  grep -q 'only in a' "$doc/README.md" || fail "$p's README does not mark the checkout's commands"
  for link in $(grep -o '](\([^)#:]*\)' "$doc/README.md" | sed 's/^](//' | sort -u); do
    [ -e "$doc/$link" ] || fail "$p's README links $link, not installed beside it"
  done
done

# The commands and their man pages, as unpacked.
for tool in peel-preview peel-join; do
  [ "$("$root/usr/bin/$tool" --version)" = "$tool $version" ] || fail "the packaged $tool --version is wrong"
  "$root/usr/bin/$tool" --help >/dev/null || fail "the packaged $tool does not run"
  page=$root/usr/share/man/man1/$tool.1.gz
  zcat "$page" | grep -q "^\.TH \"\?${tool^^}\"\? .*$version" || fail "$tool.1.gz is not $tool $version's page"
  man -l "$page" 2>/dev/null | grep -q -- '--version' || fail "man -l $tool.1.gz does not show --version"
done

# lintian: no error; its warnings are printed (CPack's ldconfig call for
# the frei0r package, whose plug-in sits below /usr/lib, is one).
for p in "${packages[@]}"; do
  report=$(lintian "$(deb_of "$p")" 2>/dev/null || true)
  grep '^[EW]:' <<<"$report" | sed 's/^/lintian: /' >&2 || true
  grep -q '^E:' <<<"$report" && fail "lintian reports errors in $p"
done

zip_files=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$zip_files" = "INSTALL-windows.txt LICENSE peel.dll " ] || fail "the zip holds: $zip_files"
(cd "$root" && cmake -E tar xf "$zip" peel.dll INSTALL-windows.txt)
cmp -s "$root/peel.dll" build/windows-i686/peel.dll || fail "the zip's peel.dll is not the tested one"
# The effect's name as the host lists it: the module's string 102.
name=$(sed -n 's/^ *102 "\(.*\)"$/\1/p' plugin/peel.rc.in)
[ -n "$name" ] && grep -qF "\"$name\"" "$root/INSTALL-windows.txt" ||
  fail "INSTALL-windows.txt does not give the effect's name '$name'"

# Without a part the package build stops with one line, unless a partial
# package is asked for: then only what was built, and no metapackage.
partial=$PWD/build/packages-partial
cmake -S . -B "$partial" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEEL_BUILD_TOOLS=OFF \
  -DPEEL_BUILD_TESTS=OFF -DPEEL_BUILD_BENCH=OFF -DPEEL_PARTIAL_PACKAGE=OFF >/dev/null
cmake --build "$partial" -j "$(jobs_count)" >/dev/null
if (cd "$partial" && cpack -G DEB -B "$partial/out" >"$partial/cpack.log" 2>&1); then
  fail "cpack packaged a build without the commands"
fi
grep -q '^ *the packages would lack peel-preview and peel-join: PEEL_BUILD_TOOLS is OFF; configure with -DPEEL_PARTIAL_PACKAGE=ON' \
  "$partial/cpack.log" || fail "cpack did not say what the packages would lack: $(cat "$partial/cpack.log")"
cmake -DPEEL_PARTIAL_PACKAGE=ON "$partial" >/dev/null
rm -rf "$partial/out"
(cd "$partial" && cpack -G DEB -B "$partial/out" >/dev/null)
made=$(cd "$partial/out" && ls ./*.deb | sort | tr '\n' ' ')
[ "$made" = "./frei0r-plugin-peel_${version}_${arch}.deb ./mlt-plugin-peel_${version}_${arch}.deb ./obs-plugin-peel_${version}_${arch}.deb " ] ||
  fail "the partial package build made: $made"

# The package's folder first, then a scratch folder of links to every
# plug-in of the folders Debian's MLT searches by itself (which FREI0R_PATH would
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
run_tests ctest --preset release -R '^(Kdenlive|GStreamer)' --no-tests=error
unset PEEL_FREI0R_PATH PEEL_FREI0R_MODULE PEEL_KDENLIVE_XML
# The packaged MLT module and its service description, in melt.
PEEL_MLT_MODULE_DIR=$root/usr/lib/x86_64-linux-gnu/mlt-7 PEEL_MLT_DATA_DIR=$root/usr/share/mlt-7 \
  PEEL_REQUIRE_MELT=1 run_tests ctest --preset release -L mlt --no-tests=error

apt_run() { apt-get -o DPkg::Lock::Timeout=600 -y -q "$@" >/dev/null; }
status_of() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }

# melt renders with the installed plug-in, from /usr/lib/frei0r-1, the build's frames.
melt_renders_installed() {
  local scratch=$1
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
}

# melt finds and loads the installed native transition, from MLT's own folders.
melt_renders_native() {
  local scratch=$1
  env -u MLT_REPOSITORY -u MLT_DATA melt -query transitions | grep -q '^  - peel$' ||
    fail "melt does not list the native peel once the package is installed"
  env -u MLT_REPOSITORY -u MLT_DATA LD_DEBUG=files melt -quiet color:red out=2 -track color:blue out=2 \
    -transition peel in=0 out=2 a_track=0 b_track=1 -profile atsc_720p_25 \
    -consumer avformat:"$scratch/native%d.png" vcodec=png start_number=0 real_time=0 \
    2>"$scratch/native.log" || fail "melt cannot render the installed native peel"
  grep -q 'file=/usr/lib/x86_64-linux-gnu/mlt-7/libmltpeel.so ' "$scratch/native.log" ||
    fail "melt did not load /usr/lib/x86_64-linux-gnu/mlt-7/libmltpeel.so"
}

# After apt-get remove PACKAGE: nothing of it installed (it has no conffiles;
# CPack's ldconfig postrm keeps the frei0r package known until purged), then
# not known at all.
forget() {
  case $(status_of "$1") in
    not-installed) ;;
    config-files) dpkg --purge "$1" >/dev/null || fail "dpkg cannot purge $1" ;;
    *) fail "after apt-get remove $1, dpkg says: $(status_of "$1")" ;;
  esac
  [ "$(status_of "$1")" = not-installed ] || fail "dpkg still knows $1: $(status_of "$1")"
}

# Each part installed alone with apt-get, checked, removed and purged; then
# all five. The machine's own peel packages are repacked first and put back.
installed_test() {
  local scratch p before=() saved=()
  scratch=$(mktemp -d /tmp/peel-installed-XXXXXX)
  for p in "${packages[@]}"; do
    if [ "$(status_of "$p")" = installed ]; then
      (cd "$scratch" && dpkg-repack "$p" >/dev/null) || fail "cannot repack the installed $p"
      saved+=("$(echo "$scratch/${p}"_*.deb)")
    fi
    before+=("$p=$(status_of "$p")")
  done
  # shellcheck disable=SC2064  # the trap keeps this call's values
  trap "restore_packages '${saved[*]}'; rm -rf '$root' '$links' '$scratch'" EXIT
  dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true

  for p in "${parts[@]}"; do
    apt_run install --no-install-recommends "$(deb_of "$p")" || fail "apt-get cannot install $p alone"
    for other in "${packages[@]}"; do
      [ "$other" = "$p" ] || [ "$(status_of "$other")" != installed ] || fail "installing $p installed $other"
    done
    [ "$(dpkg-query -W -f='${Version}' "$p")" = "$version" ] || fail "$p $version is not installed"
    got=$(dpkg -L "$p" | own_files "$p" "")
    [ "$got" = "$(readme_files "$p")" ] || fail "dpkg -L $p lists $(words "$got"), not the README's files"
    case $p in
      frei0r-plugin-peel) melt_renders_installed "$scratch" ;;
      mlt-plugin-peel) melt_renders_native "$scratch" ;;
      peel-tools)
        [ "$(peel-join --version)" = "peel-join $version" ] || fail "the installed peel-join --version"
        man -P cat peel-join 2>/dev/null | grep -q -- '--duration' || fail "man peel-join does not work"
        ;;
    esac
    apt_run remove "$p" || fail "apt-get cannot remove $p"
    for f in $(readme_files "$p") "/usr/share/doc/$p"; do
      [ -e "$f" ] && fail "apt-get remove $p left $f"
    done
    forget "$p"
  done

  local all=()
  for p in "${packages[@]}"; do all+=("$(deb_of "$p")"); done
  apt_run install --no-install-recommends "${all[@]}" || fail "apt-get cannot install the five packages"
  melt_renders_installed "$scratch"
  melt_renders_native "$scratch"
  apt_run remove "${packages[@]}" || fail "apt-get cannot remove the five packages"
  for p in "${packages[@]}"; do forget "$p"; done
  echo "installed and removed: ${parts[*]} each alone, then with peel (were: ${before[*]})"
}

# Puts back the peel packages the machine had: SAVED, repacked .debs.
restore_packages() {
  dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  # shellcheck disable=SC2086  # a list of files
  [ -z "$1" ] || apt_run install --allow-downgrades --no-install-recommends $1 ||
    echo "45-packages: could not put back the machine's peel packages" >&2
}

if [ "$(id -u)" -eq 0 ]; then
  installed_test
else
  echo "45-packages: the install test needs root; skipped" >&2
fi
echo "packages: $(cd "$out" && ls ./*.deb ./*.zip | sed 's|^\./||' | tr '\n' ' ')"
