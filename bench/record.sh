#!/usr/bin/env bash
# Builds the kit and prints what MODE13 run --record costs and makes, on
# the sunset, the planets, the tunnel and a batch that cycles all 256
# palette entries: the run alone, the run recorded as GIF and as animated
# PNG (time and size), one MODE13 png of the finished picture; and, from
# the same frames, ImageMagick's GIF (convert -layers Optimize) and, where
# installed, ffmpeg's GIF and animated PNG. Times are medians of RUNS runs
# (default 5); ImageMagick and ffmpeg run once. goal_ms is what recording
# may cost at most, 3 runs and one PNG. Where valgrind is installed, the
# *_Mi columns count the instructions (millions, callgrind, the helper
# programs included) of the run, the PNG and each recording: steadier
# than times on a busy machine (callgrind counts each byte a rep movs or
# stos moves, so memcpy and memset of large blocks count high).
#   bash bench/record.sh [RUNS]
set -euo pipefail
case ${MODE13_BUILD_DIR:-} in '' | /*) ;; *) MODE13_BUILD_DIR=$PWD/$MODE13_BUILD_DIR ;; esac
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${BUILD_PACKAGES[@]}" --optional "the comparison with ImageMagick" imagemagick \
  --optional "the comparison with ffmpeg" ffmpeg --optional "the instruction counts" valgrind
runs=${1:-5}
build=${MODE13_BUILD_DIR:-$PWD/build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mode13=$build/bin/MODE13
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The batches: the examples' DOS twins, and the cycling one: 256 columns
# in the 256 entries, then the entries set to a rainbow turned by one, four
# times round (1 024 HUEMIXER calls).
for example in sunset planets tunnel; do
  mkdir -p "$work/$example"
  bash "examples/$example.sh" --dos "$work/$example/RUN.BAT" >/dev/null
done
mkdir -p "$work/cycling"
{
  printf '@ECHO OFF\r\nMODE13\r\n'
  for x in $(seq 0 255); do printf 'RULEPLOT %d,0,%d,199,%d\r\n' $((x + 32)) $((x + 32)) "$x"; done
  for turn in $(seq 0 3); do
    for entry in $(seq 0 255); do
      hue=$(((entry + turn * 64) % 256))
      printf 'HUEMIXER %d,%d,%d,%d\r\n' "$entry" $((hue < 128 ? hue / 2 : 127 - hue / 2)) $((hue % 64)) $((63 - hue / 4))
    done
  done
} >"$work/cycling/RUN.BAT"

# median_ms COMMAND...: the median time of RUNS runs, in milliseconds.
median_ms() {
  local times=() i start
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    times+=($((($(date +%s%N) - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {printf "%.1f", t[int((NR + 1) / 2)] / 1000}'
}
once_ms() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed"; return; }
  awk -v ns=$(($(date +%s%N) - start)) 'BEGIN {printf "%.0f", ns / 1e6}'
}
# instructions_m COMMAND...: the instructions COMMAND and the programs it
# starts carry out, in millions; - without valgrind.
instructions_m() {
  command -v valgrind >/dev/null || { echo -; return; }
  rm -f "$work"/callgrind.*
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/callgrind.%p" "$@" >/dev/null 2>&1 ||
    { echo "failed"; return; }
  cat "$work"/callgrind.* | awk '/^summary:/ {n += $2} END {printf "%.1f", n / 1e6}'
}
size_kb() { [ -f "$1" ] && awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1024}' || echo -; }

echo "$(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1); medians of $runs runs"
format='%-8s %6s %7s %6s %7s %7s %8s %8s %8s %9s %8s %9s %9s %8s %9s %7s %7s %7s %8s\n'
printf "$format" batch frames run_ms png_ms goal_ms gif_ms gif_KB apng_ms apng_KB IM_ms IM_KB ffgif_ms ffgif_KB ffapng_ms ffapng_KB \
  run_Mi png_Mi gif_Mi apng_Mi
for batch in sunset planets tunnel cycling; do
  dir=$work/$batch
  export MODE13_ADAPTER=$dir/adapter
  run() { (cd "$dir" && "$mode13" init && "$mode13" run "$@" RUN.BAT NOWAIT); }
  run_ms=$(median_ms run)
  png_ms=$(median_ms "$mode13" png "$dir/final.png")
  gif_ms=$(median_ms run --record "$dir/kit.gif")
  apng_ms=$(median_ms run --record "$dir/kit.png")
  goal_ms=$(awk -v r="$run_ms" -v p="$png_ms" 'BEGIN {printf "%.1f", 3 * r + p}')
  "$mode13" init
  run_mi=$(cd "$dir" && instructions_m "$mode13" run RUN.BAT NOWAIT)
  png_mi=$(instructions_m "$mode13" png "$dir/final.png")
  "$mode13" init
  gif_mi=$(cd "$dir" && instructions_m "$mode13" run --record "$dir/kit.gif" RUN.BAT NOWAIT)
  "$mode13" init
  apng_mi=$(cd "$dir" && instructions_m "$mode13" run --record "$dir/kit.png" RUN.BAT NOWAIT)
  # The same frames as PNG files, for the others to make their animation of.
  mkdir -p "$dir/frames"
  frames=-
  im_ms=- ffgif_ms=- ffapng_ms=-
  if command -v ffmpeg >/dev/null; then
    ffmpeg -v error -f apng -i "$dir/kit.png" -fps_mode passthrough "$dir/frames/f%05d.png"
    frames=$(find "$dir/frames" -name 'f*.png' | wc -l)
    ffgif_ms=$(once_ms ffmpeg -v error -framerate 50 -i "$dir/frames/f%05d.png" -filter_complex \
      "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=full[p];[b][p]paletteuse=dither=none:diff_mode=rectangle" \
      "$dir/ffmpeg.gif")
    ffapng_ms=$(once_ms ffmpeg -v error -framerate 50 -i "$dir/frames/f%05d.png" -plays 0 -f apng "$dir/ffmpeg.png")
    if command -v convert >/dev/null; then
      im_ms=$(once_ms convert -delay 2 "$dir/frames/f*.png" -loop 0 -layers Optimize "$dir/imagemagick.gif")
    fi
  fi
  printf "$format" "$batch" "$frames" "$run_ms" "$png_ms" "$goal_ms" \
    "$gif_ms" "$(size_kb "$dir/kit.gif")" "$apng_ms" "$(size_kb "$dir/kit.png")" "$im_ms" "$(size_kb "$dir/imagemagick.gif")" \
    "$ffgif_ms" "$(size_kb "$dir/ffmpeg.gif")" "$ffapng_ms" "$(size_kb "$dir/ffmpeg.png")" "$run_mi" "$png_mi" "$gif_mi" "$apng_mi"
done
