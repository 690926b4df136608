#!/usr/bin/env bash
# Builds the kit with AddressSanitizer and UndefinedBehaviorSanitizer (the
# CMake preset "sanitize"), runs all tests against that build, then fuzzes
# the tail parse for a bounded time (scripts/fuzz.sh, 60 seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$(nproc)"
ctest --preset sanitize -j"$(nproc)"
bash scripts/fuzz.sh "${MODE13_FUZZ_SECONDS:-60}"
