#!/usr/bin/env bash
# Fuzzes what reads outside input: the tail parse of every tool, the check
# MODE13 run makes of a batch file, the console, a whole run, and MODE13
# load's decoders. scripts/fuzz.sh [SECONDS] (default 60, shared between the
# six). Each starts from its seed corpus (fuzz/*corpus) with a fixed random
# seed; what a fuzzer
# finds new collects in build-sanitize/fuzz-corpus/NAME and is used again by
# the next run, and an input that breaks a rule is written to
# build-sanitize/fuzz-findings/. Exits non-zero when it finds one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"

build=build-sanitize
[ -f "$build/CMakeCache.txt" ] || cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target tail_parse_fuzzer batch_check_fuzzer -j"$(nproc)" >/dev/null
# MODE13 load's decoders, with the seeds in fuzz/png-corpus and beside it.
cmake --build --preset sanitize --target png_decode_fuzzer picture_decode_fuzzer -j"$(nproc)" >/dev/null
mkdir -p "$build/fuzz-findings"

# run_fuzzer NAME SEEDS MAX_LEN SECONDS
# (The paths are absolute: the batch fuzzer works in a directory of its own.)
run_fuzzer() {
  mkdir -p "$build/fuzz-corpus/$1"
  "$build/fuzz/$1" -seed=1 -max_total_time="$4" -max_len="$3" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$PWD/$build/fuzz-findings/$1-" \
    "$PWD/$build/fuzz-corpus/$1" "$PWD/$2"
}
# Six fuzzers share the time: the tail parse, the check, the console, a
# whole run and load's two.
each=$(((seconds + 5) / 6))
# A command tail's text holds at most 127 bytes; only the first 20 are read.
run_fuzzer tail_parse_fuzzer fuzz/corpus 128 "$each"
run_fuzzer batch_check_fuzzer fuzz/batch-corpus 2048 "$each"
# The console drawn into the picture, any bytes; and a whole run of a batch
# file, bounded in lines, in a private folder (fuzz/console_fuzzer.cpp,
# fuzz/batch_run_fuzzer.cpp).
cmake --build --preset sanitize --target console_fuzzer batch_run_fuzzer -j"$(nproc)" >/dev/null
run_fuzzer console_fuzzer fuzz/console-corpus 4096 "$each"
run_fuzzer batch_run_fuzzer fuzz/run-corpus 2048 "$each"
# A PNG's CRCs are put right by the harness, so that mutations reach the
# decoder; larger inputs than this only hold more image data.
run_fuzzer png_decode_fuzzer fuzz/png-corpus 65536 "$each"
run_fuzzer picture_decode_fuzzer fuzz/picture-corpus 65536 "$each"
