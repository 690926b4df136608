#!/usr/bin/env bash
# Fuzzes the tail parse of every tool: scripts/fuzz.sh [SECONDS] (default 60).
# Starts from the seed corpus in fuzz/corpus with a fixed random seed; what
# the fuzzer finds new collects in build-sanitize/fuzz-corpus and is used
# again by the next run, and an input that breaks a rule is written to
# build-sanitize/fuzz-findings/. Exits non-zero when it finds one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"

build=build-sanitize
[ -f "$build/CMakeCache.txt" ] || cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target tail_parse_fuzzer -j"$(nproc)" >/dev/null
mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings"
# A command tail's text holds at most 127 bytes; only the first 20 are read.
"$build/fuzz/tail_parse_fuzzer" -seed=1 -max_total_time="$seconds" -max_len=128 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/" \
  "$build/fuzz-corpus" fuzz/corpus
