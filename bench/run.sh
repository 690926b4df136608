#!/usr/bin/env bash
# Builds the kit and the benchmark and prints the benchmark's table.
#   bash bench/run.sh [RUNS]
set -euo pipefail
# A build folder given relative is relative to where the command was given.
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-$PWD/build}
cmake -S . -B "$build" >/dev/null
# all: the DOS executables too, where the toolchain can build them.
cmake --build "$build" -j"$(nproc)" --target all bench >/dev/null
echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
"$build/bench/mode13_bench" "$build/bin" "$build/bench/do_nothing" "$build/dos" "$@"
