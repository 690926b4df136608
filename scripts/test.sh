#!/usr/bin/env bash
# Builds the kit and runs all of its tests. MODE13_WERROR=ON in the
# environment builds with warnings as errors, as CI does (.ci/run).
set -euo pipefail
# A build folder given relative is relative to where the command was given.
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
# All in one round: what the tests need, and what parts of them (and the
# sanitizer build, bash scripts/sanitize.sh) need, left out without it.
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
  --optional "MODE13 load's JPEG and GIF" "${LOAD_PACKAGES[@]}" \
  --optional "MODE13 view" "${WINDOW_PACKAGES[@]}" --optional "recording to GIF" "${GIF_PACKAGES[@]}" \
  --optional "the window's test" "${WINDOW_TEST_PACKAGES[@]}" \
  --optional "the DOS tests" "${DOS_TEST_PACKAGES[@]}" \
  --optional "the playground page" "${WEB_PACKAGES[@]}" \
  --optional "the playground's browser test" "${WEB_TEST_PACKAGES[@]}" \
  --optional "the round trips through ImageMagick" "${IMAGEMAGICK_TEST_PACKAGES[@]}" \
  --optional "lintian's check of the Debian package" "${LINT_PACKAGES[@]}" \
  --optional "the tests of the completions" "${COMPLETION_TEST_PACKAGES[@]}" \
  --optional "the sanitizer build" "${SANITIZE_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-build}
cmake -S . -B "$build" -DBUILD_TESTING=ON ${MODE13_WERROR:+-DMODE13_WERROR="$MODE13_WERROR"} >/dev/null
cmake --build "$build" -j"$(nproc)"
# The status is ctest's; what was left out, skipped tests with their
# reasons included, is named after its summary.
status=0
rm -f "$build/test-results.xml"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --output-junit test-results.xml || status=$?
bash scripts/left-out.sh "$build"
exit "$status"
