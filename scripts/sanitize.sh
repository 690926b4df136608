#!/usr/bin/env bash
# Builds the kit with AddressSanitizer and UndefinedBehaviorSanitizer (the
# CMake preset "sanitize", with clang), runs all tests against that build,
# then fuzzes the tail parse, MODE13 run's check of a batch file, the
# console and a whole run for a bounded time (scripts/fuzz.sh;
# MODE13_FUZZ_SECONDS, by default 60 for all together). MODE13_WERROR=ON
# builds with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"

cmake --preset sanitize ${MODE13_WERROR:+-DMODE13_WERROR="$MODE13_WERROR"} >/dev/null
cmake --build --preset sanitize -j"$(nproc)"
ctest --preset sanitize -j"$(nproc)"
bash scripts/fuzz.sh "${MODE13_FUZZ_SECONDS:-60}"
