# Sourced by the kit's scripts: makes sure the Debian packages that a
# command needs are installed, in one round.
#
#   require_packages PACKAGE... [--optional WHAT PACKAGE...]...
#
# The packages before the first --optional are needed; each --optional
# group is what WHAT needs, which the command leaves out without it. As
# root (unless MODE13_NO_INSTALL is set) every missing package is installed
# with one apt-get; otherwise one message names them all, the optional ones
# marked as such, with one command that installs them. Returns 1 when a
# needed package is missing, 0 when at most optional ones are.
require_packages() {
  local needed=() optional=() left_out=() group="" package
  while [ $# -gt 0 ]; do
    if [ "$1" = --optional ]; then
      group=$2
      shift 2
      continue
    fi
    package=$1
    shift
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' && continue
    if [ -z "$group" ]; then
      needed+=("$package")
    else
      optional+=("$package")
      # WHAT once, however many of its packages are missing.
      case " ${left_out[*]-} " in *" $group "*) ;; *) left_out+=("$group") ;; esac
    fi
  done
  local missing=(${needed[@]+"${needed[@]}"} ${optional[@]+"${optional[@]}"})
  [ ${#missing[@]} -eq 0 ] && return 0

  # What the optional ones are for: "A", "A and B", "A, B and C".
  local for_what=${left_out[*]+$(printf '%s, ' "${left_out[@]}")}
  for_what=${for_what%, }
  case $for_what in *", "*) for_what="${for_what%, *} and ${for_what##*, }" ;; esac

  if [ "$(id -u)" -eq 0 ] && [ -z "${MODE13_NO_INSTALL:-}" ] && command -v apt-get >/dev/null; then
    # apt-get and dpkg say some hundred lines: they go to a log, shown
    # only when the installing fails.
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/mode13-apt-get.XXXXXX") || return 1
    printf 'Installing %s ... ' "${missing[*]}" >&2
    { [ -n "${MODE13_APT_UPDATED:-}" ] || apt-get update; } >"$log" 2>&1 && export MODE13_APT_UPDATED=1
    if [ -n "${MODE13_APT_UPDATED:-}" ] && _apt_get_install "${missing[@]}" >>"$log" 2>&1; then
      echo "done" >&2
      rm -f "$log"
      return 0
    fi
    # Where an optional package cannot be had, the needed ones still can.
    if [ -n "${MODE13_APT_UPDATED:-}" ] && [ ${#optional[@]} -gt 0 ] &&
      { [ ${#needed[@]} -eq 0 ] || _apt_get_install "${needed[@]}" >>"$log" 2>&1; }; then
      echo "done, but for the optional ${optional[*]} (see $log): going on without $for_what" >&2
      return 0
    fi
    echo "failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi

  [ ${#needed[@]} -eq 0 ] || echo "Missing Debian packages: ${needed[*]}" >&2
  [ ${#optional[@]} -eq 0 ] || echo "Missing optional Debian packages, for $for_what: ${optional[*]}" >&2
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  else
    echo "Install them as root: apt-get install ${missing[*]}" >&2
  fi
  [ ${#needed[@]} -eq 0 ] || return 1
  echo "Going on without $for_what." >&2
}

_apt_get_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"; }

# The packages that building the kit needs.
BUILD_PACKAGES=(cmake make g++ pkg-config libspng-dev libimagequant-dev libstb-dev)

# The packages that the tests need beyond the build: GoogleTest, the
# checkers of the man pages, what makes and reads the Debian package
# (cpack -G DEB runs dpkg-shlibdeps) and the DOS package.
TEST_PACKAGES=(libgtest-dev mandoc man-db dpkg-dev unzip)

# ImageMagick, whose copies of MODE13's pictures MODE13 load must take back
# exactly; without it those round trips are skipped.
IMAGEMAGICK_TEST_PACKAGES=(imagemagick)

# The decoders of JPEG and GIF for MODE13 load; without them load reads
# the other formats and says for these what to install.
LOAD_PACKAGES=(libjpeg62-turbo-dev libgif-dev)

# The packages for MODE13's live window; without them MODE13 is built
# without `view`.
WINDOW_PACKAGES=(libsdl2-dev)

# The package with which MODE13 run --record writes GIFs; without it it
# writes animated PNGs only.
GIF_PACKAGES=(libgif-dev)

# The packages with which the tests open that window on a virtual display,
# take a screenshot and press keys; without them that test is skipped.
WINDOW_TEST_PACKAGES=(xvfb x11-apps xdotool)

# The packages that the DOS comparison tests need: DOSBox runs the DOS build.
DOS_TEST_PACKAGES=(dosbox)

# The packages of the web build (the playground page): Debian's emscripten
# and the parser it runs in node; npm installs the page's libraries. npm is
# asked for only where no npm is installed, as a node from elsewhere brings
# its own.
WEB_PACKAGES=(emscripten node-acorn)
command -v npm >/dev/null || WEB_PACKAGES+=(npm)

# The browser that the tests open the playground page in, and its setuid
# sandbox, which an ordinary user needs where user namespaces cannot be had.
WEB_TEST_PACKAGES=(chromium chromium-sandbox)

# What checks the Debian package as Debian's archive does; without it the
# package test leaves that check out.
LINT_PACKAGES=(lintian)

# What checks the tree's formatting (scripts/check_format.sh, in CI).
FORMAT_PACKAGES=(clang-format)

# What loads the completion of MODE13 in an interactive bash, and the two
# other shells whose completions are tested; without them those tests are
# skipped.
COMPLETION_TEST_PACKAGES=(bash-completion zsh fish)

# The packages of the sanitizer build and the fuzzer: clang and its
# sanitizer and libFuzzer runtimes. Debian names the runtimes' package by
# clang's major version (libclang-rt-14-dev for clang 14), so it is that
# of the clang installed, or, before there is one, libclang-rt-dev, which
# goes with the clang package of the release; no version is written here.
if clang_version=$(clang -dumpversion 2>/dev/null); then
  SANITIZE_PACKAGES=(clang "libclang-rt-${clang_version%%.*}-dev")
else
  SANITIZE_PACKAGES=(clang libclang-rt-dev)
fi
unset clang_version

# What the benchmark needs beyond the build: callgrind, strace for the
# signal-mask calls, GNU time for the peak memory (ImageMagick is measured
# only where it is installed).
BENCH_PACKAGES=(valgrind strace time)
