#!/usr/bin/env bash
# Builds the kit and runs all of its tests. MODE13_WERROR=ON in the
# environment builds with warnings as errors, as CI does (.ci/run).
set -euo pipefail
# A build folder given relative is relative to where the command was given.
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${DOS_TEST_PACKAGES[@]}"
require_packages "${WINDOW_PACKAGES[@]}" "${WINDOW_TEST_PACKAGES[@]}" ||
  echo "Going on without them: MODE13 view or its test will be left out." >&2

build=${MODE13_BUILD_DIR:-build}
cmake -S . -B "$build" -DBUILD_TESTING=ON ${MODE13_WERROR:+-DMODE13_WERROR="$MODE13_WERROR"} >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
