#!/usr/bin/env bash
# Configures (once) and builds the web build with Debian's emscripten:
#   bash web/build.sh [DIR]      (default build/web)
# which makes DIR/mode13-playground.html, or leaves it out saying why. The
# host build runs it as its `web` target when emscripten and npm are
# installed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/web}
# Debian's emscripten runs node with the acorn parser of the package
# node-acorn, which a node that is not Debian's own finds only here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# MODE13_WERROR=ON (as CI sets it) makes warnings errors here too.
werror=${MODE13_WERROR:-OFF}
# The page is an optional part: where what it is made of cannot be had
# (the sources of zlib and libspng from the package mirror, the npm
# packages from npm's registry) it is left out with one line saying why and
# what to do, and the rest of the build goes on; the page's tests then skip
# with that reason (tests/web/browser.mjs reads left-out.txt).
# left-out.txt is replaced whole and removed only once the page is made,
# so that a test reading it while another build runs sees one or the other.
mkdir -p "$dir"
# One web build of a folder at a time: two builds of the kit at once (the
# package tests' cpack runs) would configure it and run npm in it together.
exec 9>"$dir.lock"
flock 9
leave_out() {
  echo "$1" >"$dir/left-out.txt.new"
  mv -f "$dir/left-out.txt.new" "$dir/left-out.txt"
  rm -f "$dir/mode13-playground.html"
  echo "Left out: the playground page: $1" >&2
  exit 0
}
if ! bash "$source_dir/web/debian_sources.sh" "$dir/debian-sources" 2>"$dir/sources.log"; then
  leave_out "the Debian sources of zlib and libspng could not be fetched (see $dir/sources.log); build again with the network to the package mirror"
fi
# Without giflib's source the page records animated PNGs alone.
gif_left_out=$dir/debian-sources/giflib.left-out
[ -f "$gif_left_out" ] && echo "Left out: the page's GIF recording: $(cat "$gif_left_out")" >&2
# Configured every time (half a second once done), so that the targets
# built by name below are those of the sources as they are now.
emcmake cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMODE13_WERROR="$werror" >"$dir.configure.log" 2>&1 || {
  cat "$dir.configure.log" >&2
  exit 1
}
# Its own jobs: a make above it does not pass its job server down to a
# custom target.
unset MAKEFLAGS MFLAGS MAKELEVEL
# The npm packages first, on their own: npm's error code says what stood
# in the way.
if ! cmake --build "$dir" --target npm_packages >"$dir/npm.log" 2>&1; then
  code=$(sed -n 's/^npm \(error\|ERR!\) code \([A-Z_0-9]*\).*/\2/p' "$dir/npm.log" | head -n 1)
  case $code in
    SELF_SIGNED_CERT_IN_CHAIN | UNABLE_TO_GET_ISSUER_CERT* | UNABLE_TO_VERIFY_LEAF_SIGNATURE | DEPTH_ZERO_SELF_SIGNED_CERT | CERT_*)
      leave_out "npm does not trust the certificate its registry shows ($code; see $dir/npm.log): where a proxy signs with an authority of its own, give npm that authority with NODE_EXTRA_CA_CERTS=FILE and build again" ;;
    ECONNREFUSED | ECONNRESET | ENOTFOUND | EAI_AGAIN | ETIMEDOUT | ENETUNREACH | EHOSTUNREACH | ERR_SOCKET_TIMEOUT)
      leave_out "npm cannot reach its registry ($code; see $dir/npm.log); build again with the network" ;;
    *)
      leave_out "npm could not install the page's packages (${code:-no error code}; see $dir/npm.log); build again once it can" ;;
  esac
fi
cmake --build "$dir" -j "${MODE13_WEB_JOBS:-4}"
rm -f "$dir/left-out.txt"
