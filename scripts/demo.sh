#!/usr/bin/env bash
# The README's first command: builds the kit's programs, draws the sunset
# example into a fresh adapter in demo-output/ (never the adapter that the
# tools use otherwise) and writes demo-output/sunset.png.
#   bash scripts/demo.sh [--out DIR] [--adapter FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}"
require_packages "${WINDOW_PACKAGES[@]}" || echo "Going on without it: MODE13 view will be left out." >&2

build=${MODE13_BUILD_DIR:-build}
echo "Building the kit in $build/ ..." >&2
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target programs >/dev/null
export PATH="$PWD/$build/bin:$PATH"

exec bash examples/sunset.sh "$@"
