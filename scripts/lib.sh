# Shared helpers for the project's scripts. Source it; do not run it.
#
# Packages are named as words: Debian package names (`name:i386` for the
# foreign architecture) or @groups, expanded by `expand_packages`:
#   @native   the native build with its tests and benchmarks, and the
#             libraries of the parts whose tests are in the suite (frei0r,
#             Kdenlive's panel, OBS): under CI=true a configure without them fails
#   @preview  only what peel-preview needs to build and run
#   @windows  @native plus the mingw-w64 cross toolchain that builds peel.dll
#   @wine     wine, to run the cross-built tests
# Each test stage in scripts/test.d declares what it needs on one comment line
# near its top, read by scripts/test before anything is built:
#   # packages: @native clang libclang-rt-14-dev
# and installs it itself when run alone with: need_stage_packages "$0"

declare -A PEEL_PACKAGE_GROUPS=(
  [native]="cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libstb-dev libpng-dev libswscale-dev libexif-dev libavformat-dev libavcodec-dev libswresample-dev libavfilter-dev libavutil-dev ffmpeg frei0r-plugins-dev libpugixml-dev libmlt-dev libobs-dev libx11-dev"
  [preview]="cmake ninja-build g++ pkg-config libstb-dev libpng-dev libswscale-dev libexif-dev libavformat-dev libavcodec-dev libswresample-dev libavfilter-dev libavutil-dev ffmpeg"
  [windows]="@native g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64-i686"
  [wine]="wine wine32:i386"
)

# Prints the package names of WORDS, groups expanded, each name once.
expand_packages() {
  local word seen=" " out=()
  local pending=("$@")
  while [ ${#pending[@]} -gt 0 ]; do
    word=${pending[0]}
    pending=("${pending[@]:1}")
    if [[ "$word" == @* ]]; then
      local group=${PEEL_PACKAGE_GROUPS[${word#@}]-}
      if [ -z "$group" ]; then
        echo "scripts/lib.sh: unknown package group $word" >&2
        return 1
      fi
      # shellcheck disable=SC2206  # a group is a list of words
      pending=($group "${pending[@]}")
    elif [ "$word" = npm ] && command -v npm >/dev/null; then
      # A Node.js from outside Debian carries its own npm, and Debian's npm conflicts with it.
      continue
    elif [[ "$seen" != *" $word "* ]]; then
      seen+="$word "
      out+=("$word")
    fi
  done
  echo "${out[*]}"
}

# Prints the words of the `# packages:` lines of FILES.
declared_packages() {
  sed -n 's/^# packages:[[:space:]]*//p' "$@" | tr '\n' ' '
}

# Installs the Debian packages of WORDS that are missing (as root). Anyone else
# gets one install line for all of them, and the script stops before building.
need_packages() {
  local names missing=() p
  names=$(expand_packages "$@") || exit 1
  for p in $names; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local foreign=""
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    foreign="dpkg --add-architecture i386 && "
  fi
  local apt="apt-get -o DPkg::Lock::Timeout=600"
  if [ "$(id -u)" -ne 0 ]; then
    # Left without a root password, Debian's installer locks root and sets up
    # sudo; su cannot work there, so a member of group sudo gets sudo's form.
    local as_root="su -c"
    if command -v sudo >/dev/null && id -nG | tr ' ' '\n' | grep -qx sudo; then
      as_root="sudo sh -c"
    fi
    {
      echo "missing Debian packages: ${missing[*]}"
      echo "install them as root, then run this command again:"
      echo "  $as_root '${foreign}$apt update && $apt install -y ${missing[*]}'"
    } >&2
    exit 1
  fi
  if [ -n "$foreign" ]; then
    echo "setup: dpkg --add-architecture i386" >&2
    dpkg --add-architecture i386
  fi
  # apt's own lines (Get:, Unpacking, Setting up) on stderr show how far it is.
  export DEBIAN_FRONTEND=noninteractive
  echo "setup 1/2: apt-get update" >&2
  $apt update -q >&2
  echo "setup 2/2: apt-get install ${#missing[@]} packages: ${missing[*]}" >&2
  $apt install -y -q "${missing[@]}" >&2
  echo "setup: done" >&2
}

# What the stage FILE declares on its `# packages:` line.
need_stage_packages() {
  # shellcheck disable=SC2046  # the declaration is a list of words
  need_packages $(declared_packages "$1")
}

# The native toolchain and libraries every build needs.
need_native_build() { need_packages @native; }

# Runs a test command (ctest, or a wrapper such as xvfb-run running ctest).
# Under CI=true, where every test must run, a test ctest lists as not run
# (skipped) fails the command too, whatever the test program returned.
run_tests() {
  if [ "${CI:-}" != true ]; then
    "$@"
    return
  fi
  local log status errexit=$-
  log=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [[ $errexit == *e* ]]; then set -e; fi
  if grep -q "^The following tests did not run:" "$log"; then
    echo "CI=true: the tests above did not run; in CI every test must run" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  rm -f "$log"
  return "$status"
}

# Build jobs: PEEL_JOBS when set (a shared machine), else one per processor.
jobs_count() { echo "${PEEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# The mingw-w64 cross toolchain that builds peel.dll (preset windows-i686).
need_windows_build() { need_packages @windows; }

# wine for running the cross-built tests (see scripts/wine-env.sh).
need_wine() { need_packages @wine; }
