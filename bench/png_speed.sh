#!/usr/bin/env bash
# Builds the kit and prints how fast and how large MODE13 png writes a few
# kinds of picture, against the settings it had before (zlib level 9, no
# filter): a few calls on black, the three examples, and a photo loaded by
# MODE13 load.
#   bash bench/png_speed.sh
set -euo pipefail
# A build folder given relative is relative to where the command was given.
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-$PWD/build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target programs mode13_png_speed >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A few calls on black: the sparse pictures that a first script draws.
export MODE13_ADAPTER=$work/calls.adapter
"$build/bin/MODE13" init
"$build/bin/RULEPLOT" 10,10,310,190,15 >/dev/null
"$build/bin/RULEPLOT" 10,190,310,10,14 >/dev/null
"$build/bin/RULEPLOT" 0,100,319,100,9 >/dev/null
"$build/bin/RINGPLOT" 160,100,80,12 >/dev/null
"$build/bin/RINGPLOT" 160,100,40,10 >/dev/null
unset MODE13_ADAPTER
for example in planets sunset tunnel; do
  PATH=$build/bin:$PATH bash "examples/$example.sh" --out "$work" >/dev/null 2>&1
done
# The landscape of the README, a photo through MODE13 load: the busiest
# picture, dithered.
"$build/bin/MODE13" load docs/photo.png --adapter "$work/photo.adapter"

echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
"$build/bench/mode13_png_speed" "calls=$work/calls.adapter" "planets=$work/planets.adapter" \
  "sunset=$work/sunset.adapter" "tunnel=$work/tunnel.adapter" "photo=$work/photo.adapter"
