#!/usr/bin/env bash
# Builds the kit and draws the demo picture into a fresh adapter file.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-build}
cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
export PATH="$PWD/$build/bin:$PATH"

out=${MODE13_DEMO_DIR:-$PWD/demo-output}
mkdir -p "$out"
export MODE13_ADAPTER="$out/demo.adapter"
MODE13 init

# A palette ramp from deep blue to gold in entries 64 to 95, then a field of
# dots in those colours.
for i in $(seq 0 31); do
  HUEMIXER "$((64 + i)),$((i * 2)),$((i * 3 / 2)),$((40 - i))"
done
for y in $(seq 10 6 190); do
  for x in $(seq 10 12 310); do
    DOT_PLOT "$x,$y,$((64 + (x + y) % 32))"
  done
done

echo "Drew the demo into the adapter $MODE13_ADAPTER"
