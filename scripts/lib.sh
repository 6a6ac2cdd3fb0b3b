# Shared helpers for the project's scripts. Source it; do not run it.

# Install the Debian packages that are missing (as root), or say which are.
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local foreign=""
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    foreign="dpkg --add-architecture i386 && "
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with: sudo sh -c '${foreign}apt-get update && apt-get install -y ${missing[*]}'" >&2
    exit 1
  fi
  if [ -n "$foreign" ]; then dpkg --add-architecture i386; fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q "${missing[@]}" >/dev/null
}

# The native toolchain and libraries every build needs (libstb-dev: the preview
# tool's image files).
need_native_build() {
  need_packages cmake ninja-build g++ libgtest-dev libbenchmark-dev libstb-dev
}

jobs_count() { nproc 2>/dev/null || echo 2; }

# The mingw-w64 cross toolchain that builds peel.dll (preset windows-i686).
need_windows_build() {
  need_native_build
  need_packages g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64-i686
}

# wine for running the cross-built tests (see scripts/wine-env.sh).
need_wine() {
  need_packages wine wine32:i386
}
