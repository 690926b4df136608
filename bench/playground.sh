#!/usr/bin/env bash
# Builds the playground page and prints how fast it draws the sunset and
# 50 000 mixed calls in headless chromium (the latter against MODE13 run on
# the host) and how big it is.
#   bash bench/playground.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target web >/dev/null
echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(/usr/bin/chromium --version 2>/dev/null || echo chromium)"
node bench/playground_bench.mjs "$build/web" "$build/bin" "$@"
