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
# As the test command: what was left out and skipped named after ctest's
# summary, whose status stops the script.
status=0
rm -f build-sanitize/test-results.xml
ctest --preset sanitize -j"$(nproc)" --output-junit test-results.xml || status=$?
bash scripts/left-out.sh build-sanitize
[ "$status" -eq 0 ] || exit "$status"
bash scripts/fuzz.sh "${MODE13_FUZZ_SECONDS:-60}"
