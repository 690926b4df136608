#!/usr/bin/env bash
# Builds the kit and prints how long MODE13 run takes over the console's
# costliest lines, and how soon SIGINT and SIGTERM end a batch file that
# loops for ever over them (the longest of a few tries, in milliseconds).
#   bash bench/run_interrupt.sh [TRIES]
set -euo pipefail
# A build folder given relative is relative to where the command was given.
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}"

build=${MODE13_BUILD_DIR:-$PWD/build}
tries=${1:-5}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target programs >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
now() { date +%s%N; }
esc=$'\e'

# An erase from past the 80th column once (DOSBox takes 0.7 s), and in an
# ECHO as long as one can be, of erases and of row deletes.
printf '@ECHO OFF\r\nMODE13\r\nECHO %s[80Cabcdefghij%s[K\r\n' "$esc" "$esc" >ERASE.BAT
erases=$(printf "$esc[K%.0s" {1..670})
deletes=$(printf "$esc[9M%.0s" {1..500})
printf '@ECHO OFF\r\nMODE13\r\nECHO %s[80Cabcdefghij%s\r\n' "$esc" "$erases" >ERASES.BAT
printf '@ECHO OFF\r\nMODE13\r\nECHO %s\r\n' "$deletes" >DELETES.BAT
for batch in ERASE ERASES DELETES; do
  start=$(now)
  "$build/bin/MODE13" run --adapter adapter "$batch.BAT" >/dev/null
  printf '%-34s %8.1f ms\n' "MODE13 run $batch.BAT" "$((($(now) - start) / 1000))e-3"
done

# The same lines for ever, ended by a signal; the time from the signal to
# the end of the process.
printf '@ECHO OFF\r\nMODE13\r\n:A\r\nORBSHADE 160,100,90,200,0\r\nECHO %s[80Cabcdefghij%s\r\nECHO %s\r\nGOTO A\r\n' \
  "$esc" "$erases" "$deletes" >LOOP.BAT
for signal in INT TERM; do
  longest=0
  for _ in $(seq "$tries"); do
    # (A shell ignores SIGINT in what it starts in the background.)
    env --default-signal=INT "$build/bin/MODE13" run --adapter adapter LOOP.BAT >/dev/null &
    pid=$!
    sleep 0.3
    start=$(now)
    kill -s "$signal" "$pid"
    wait "$pid" || true
    taken=$((($(now) - start) / 1000))
    ((taken > longest)) && longest=$taken
  done
  printf '%-34s %8.1f ms\n' "SIG$signal to the end of a loop" "${longest}e-3"
done
