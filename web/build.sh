#!/usr/bin/env bash
# Configures (once) and builds the web build with Debian's emscripten:
#   bash web/build.sh [DIR]      (default build/web)
# which makes DIR/mode13-playground.html. The host build runs it as its
# `web` target when emscripten and npm are installed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/web}
# Debian's emscripten runs node with the acorn parser of the package
# node-acorn, which a node that is not Debian's own finds only here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# MODE13_WERROR=ON (as CI sets it) makes warnings errors here too.
werror=${MODE13_WERROR:-OFF}
# The page is an optional part: without the sources of zlib and libspng
# (no way to the package mirror) it is left out, saying why, and the rest
# of the build goes on; the page's tests then skip with that reason.
mkdir -p "$dir"
rm -f "$dir/left-out.txt"
if ! bash "$source_dir/web/debian_sources.sh" "$dir/debian-sources" 2>"$dir/sources.log"; then
  echo "the Debian sources of zlib and libspng could not be fetched (see $dir/sources.log)" >"$dir/left-out.txt"
  rm -f "$dir/mode13-playground.html"
  echo "The playground page is left out: $(cat "$dir/left-out.txt")" >&2
  exit 0
fi
if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -qx "MODE13_WERROR:BOOL=$werror" "$dir/CMakeCache.txt"; then
  emcmake cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMODE13_WERROR="$werror" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2
    exit 1
  }
fi
# Its own jobs: a make above it does not pass its job server down to a
# custom target.
unset MAKEFLAGS MFLAGS MAKELEVEL
cmake --build "$dir" -j "${MODE13_WEB_JOBS:-4}"
