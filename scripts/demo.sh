#!/usr/bin/env bash
# The README's first command: builds the kit's programs, draws the sunset
# example into a fresh adapter in demo-output/ (never the adapter that the
# tools use otherwise) and writes demo-output/sunset.png.
#   bash scripts/demo.sh [--out DIR] [--adapter FILE]
set -euo pipefail

# Paths given relative (--out, --adapter, --dos, MODE13_BUILD_DIR) are
# relative to where the command was given, not to the kit.
caller=$PWD
absolute() { case $1 in /* | '') printf '%s\n' "$1" ;; *) printf '%s\n' "$caller/$1" ;; esac; }
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --out | --adapter | --dos) args+=("$1"); [ $# -lt 2 ] || { args+=("$(absolute "$2")"); shift; } ;;
    --out=* | --adapter=* | --dos=*) args+=("${1%%=*}=$(absolute "${1#*=}")") ;;
    *) args+=("$1") ;;
  esac
  shift
done
build=${MODE13_BUILD_DIR:+$(absolute "$MODE13_BUILD_DIR")}

cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" --optional "MODE13 view" "${WINDOW_PACKAGES[@]}" --optional "recording to GIF" "${GIF_PACKAGES[@]}"

build=${build:-$PWD/build}
echo "Building the kit in $build/ ..." >&2
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target programs >/dev/null
export PATH="$build/bin:$PATH"

exec bash examples/sunset.sh ${args[@]+"${args[@]}"}
