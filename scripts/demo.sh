#!/usr/bin/env bash
# Builds the kit and draws the demo picture into a fresh adapter file.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target programs >/dev/null
export PATH="$PWD/$build/bin:$PATH"

out=${MODE13_DEMO_DIR:-$PWD/demo-output}
mkdir -p "$out"
export MODE13_ADAPTER="$out/demo.adapter"
MODE13 init

# A sky ramp from deep blue to warm orange in palette entries 64 to 95.
for i in $(seq 0 31); do
  HUEMIXER "$((64 + i)),$((10 + i * 53 / 31)),$((4 + i * 30 / 31)),$((40 - i * 30 / 31))"
done
for y in $(seq 0 124); do
  RULEPLOT "0,$y,319,$y,$((64 + y / 4))"
done
# A sun ramp from deep red (entry 100) to pale yellow (entry 159), and a sea.
for i in $(seq 0 59); do
  HUEMIXER "$((100 + i)),$((40 + i * 23 / 59)),$((i * 60 / 59)),$((i * 30 / 59))"
done
HUEMIXER 96,2,6,20
HUEMIXER 97,8,20,36
for y in $(seq 125 199); do
  RULEPLOT "0,$y,319,$y,$((96 + (y % 4 == 0)))"
done
# The sun: rings falling from 159 outwards, and a halo.
ORBSHADE 160,110,60,159,1
RINGPLOT 160,110,68,120
for star in 20,10 60,30 250,18 290,40 120,8 200,25; do
  DOT_PLOT "$star,15"
done

echo "Drew the demo into the adapter $MODE13_ADAPTER"
