# Sourced by scripts/run and scripts/test: installs the Debian packages that
# building, running and testing need, and only those that are missing.
# Uses apt-get directly as root, through sudo otherwise; when neither works it
# stops with the list of missing packages.

K32_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  zlib1g-dev libzip-dev libsodium-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zip python3 binutils util-linux procps
  xvfb xauth x11-utils fonts-dejavu-core openbox libxcb1-dev
  clang libclang-rt-14-dev
  ccache mold lld
)

k32_missing_packages() {
  local p missing=()
  for p in "${K32_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

k32_install_dependencies() {
  local missing
  missing=$(k32_missing_packages)
  [ -z "$missing" ] && return 0
  echo "Installing missing packages: $missing"
  local apt=(apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      apt=(sudo apt-get)
    elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
      apt=(sudo apt-get)
    else
      echo "These packages are missing and cannot be installed without root rights:" >&2
      echo "  $missing" >&2
      echo "Install them with: sudo apt-get install $missing" >&2
      return 1
    fi
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq &&
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends $missing
}

# Every build compiles through ccache (cmake/K32Build.cmake). Where its
# folder cannot be written (no home folder, a read-only one), the cache goes
# into the clone instead of failing the compiles.
k32_ccache_folder() {
  local root=$1 dir
  command -v ccache >/dev/null 2>&1 || return 0
  dir=$(ccache -k cache_dir 2>/dev/null) || dir=
  if [ -z "$dir" ] || ! { mkdir -p "$dir" && [ -w "$dir" ]; } 2>/dev/null; then
    export CCACHE_DIR="$root/build-ccache"
    echo "The compiler cache's folder ${dir:-(none)} cannot be written: using $CCACHE_DIR"
  fi
}

# Parallel jobs for a build whose compiles take about $1 MB each: one a
# core, fewer when the available memory would not hold them. K32_JOBS, when
# set, wins.
k32_jobs() {
  local per=$1 cores mem jobs
  if [ -n "${K32_JOBS:-}" ]; then
    echo "$K32_JOBS"
    return
  fi
  cores=$(nproc)
  mem=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  jobs=$((mem / per))
  [ "$jobs" -gt "$cores" ] && jobs=$cores
  [ "$jobs" -lt 1 ] && jobs=1
  echo "$jobs"
}

# Parallel tests: most of a test's time goes in waiting for its peer (the
# simulated controller, a timer of the program), so several run a core.
# K32_TEST_JOBS, when set, wins.
k32_test_jobs() {
  echo "${K32_TEST_JOBS:-$(($(nproc) * 3))}"
}

# The program and its suite in build/, compiled by clang like the other
# trees (it compiles this code about a sixth faster than g++).
k32_configure() {
  local root=$1
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
}

k32_build() {
  local root=$1
  k32_ccache_folder "$root"
  k32_configure "$root" && ninja -C "$root/build" -j "$(k32_jobs 700)"
}
