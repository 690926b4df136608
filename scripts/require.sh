# Sourced by the kit's scripts: installs missing Debian packages with
# apt-get when running as root (unless MODE13_NO_INSTALL is set), otherwise
# says exactly what is missing and how to install it.
require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && [ -z "${MODE13_NO_INSTALL:-}" ] && command -v apt-get >/dev/null; then
    # apt-get and dpkg say some hundred lines: they go to a log, shown
    # only when the installing fails.
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/mode13-apt-get.XXXXXX") || return 1
    printf 'Installing %s ... ' "${missing[*]}" >&2
    if { [ -n "${MODE13_APT_UPDATED:-}" ] || apt-get update; } >"$log" 2>&1 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
      export MODE13_APT_UPDATED=1
      echo "done" >&2
      rm -f "$log"
      return 0
    fi
    echo "failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  echo "Missing Debian packages: ${missing[*]}" >&2
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  else
    echo "Install them as root: apt-get install ${missing[*]}" >&2
  fi
  return 1
}

# The packages that building the kit needs.
BUILD_PACKAGES=(cmake make g++ pkg-config libspng-dev libimagequant-dev libstb-dev)

# The packages that the tests need beyond the build: GoogleTest, the
# checkers of the man pages and the Debian and DOS packages, and ImageMagick,
# whose copies of MODE13's pictures MODE13 load must take back exactly.
TEST_PACKAGES=(libgtest-dev mandoc man-db dpkg-dev unzip imagemagick)

# The packages for MODE13's live window; without them MODE13 is built
# without `view`.
WINDOW_PACKAGES=(libsdl2-dev)

# The packages with which the tests open that window on a virtual display,
# take a screenshot and press keys; without them that test is skipped.
WINDOW_TEST_PACKAGES=(xvfb x11-apps xdotool)

# The packages that the DOS comparison tests need: DOSBox runs the DOS build.
DOS_TEST_PACKAGES=(dosbox)

# The packages of the sanitizer build and the fuzzer (clang and its
# sanitizer and libFuzzer runtimes).
SANITIZE_PACKAGES=(clang libclang-rt-14-dev)

# What the benchmark needs beyond the build (ImageMagick is measured only
# where it is installed).
BENCH_PACKAGES=(valgrind)
