#!/usr/bin/env bash
# Builds the kit and prints how close MODE13 load comes to a few rendered
# photos, next to ImageMagick where it is installed.
#   bash bench/load_quality.sh [WORK_DIR]
# The rendered pictures stay in WORK_DIR (by default a temporary directory
# that is removed at the end).
set -euo pipefail
# A build folder given relative is relative to where the command was given.
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-$PWD/build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target programs mode13_load_quality >/dev/null
if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
"$build/bench/mode13_load_quality" "$build/bin" "$work"
