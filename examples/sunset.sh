#!/usr/bin/env bash
# A sunset over the sea, drawn with the five programs alone: a sky ramp of
# 64 palette entries (HUEMIXER) laid down row by row (RULEPLOT), a glowing
# sun of rings falling through 32 entries (ORBSHADE) with a halo of rings
# (RINGPLOT), hills and a boat against the light, the sea with the sun's
# path on it, and stars (DOT_PLOT).
. "$(dirname "$0")/lib.sh"

# ramp FIRST COUNT R G B R G B ...: palette entries FIRST to FIRST+COUNT-1
# running evenly through the given colours (6-bit red, green, blue).
ramp() {
  local first=$1 count=$2; shift 2
  local stops=("$@") pieces=$(($# / 3 - 1)) i
  for ((i = 0; i < count; i++)); do
    local at=$((i * pieces * 1000 / (count - 1)))
    local piece=$((at / 1000)) part=$((at % 1000))
    [ "$piece" -ge "$pieces" ] && piece=$((pieces - 1)) part=1000
    local from=$((piece * 3)) to=$((piece * 3 + 3)) rgb=() c
    for c in 0 1 2; do
      local a=${stops[from + c]} b=${stops[to + c]}
      rgb+=($(((a * (1000 - part) + b * part + 500) / 1000)))
    done
    HUEMIXER "$((first + i)),${rgb[0]},${rgb[1]},${rgb[2]}"
  done
}

# A small random number generator, so that the picture is the same on
# every run: random N sets r to 0 ... N-1.
seed=2024
random() {
  seed=$(((seed * 1103515245 + 12345) & 0x7fffffff))
  r=$(((seed >> 16) % $1))
}

horizon=128
dark=200       # hills, boat and birds against the light
far_hills=201
halo=202

step "sky"
ramp 64 64  3 1 12  12 4 26  30 8 32  50 16 26  60 30 16  63 46 20
for ((y = 0; y < horizon; y++)); do
  RULEPLOT "0,$y,319,$y,$((64 + y / 2))"
done
for ((y = 0; y < horizon; y += 2)); do
  RULEPLOT "319,$y,319,$((y + 2)),$((64 + y / 2))"   # the column that the lines leave out
done

step "stars"
for ((n = 0; n < 40; n++)); do
  random 320; x=$r
  random 44; y=$r
  random 4; colour=$((r == 0 ? 15 : 7 + (r & 1) * 17))
  DOT_PLOT "$x,$y,$colour"
done

step "sun"
HUEMIXER "$halo,63,40,30"
HUEMIXER "$((halo + 1)),60,34,28"
HUEMIXER "$((halo + 2)),56,28,26"
RINGPLOT "160,$horizon,41,$halo"
RINGPLOT "160,$horizon,50,$((halo + 1))"
RINGPLOT "160,$horizon,61,$((halo + 2))"
ramp 160 32  62 20 6  63 38 8  63 52 20  63 62 46
ORBSHADE "160,$horizon,33,191,1"

step "hills"
HUEMIXER "$dark,6,2,10"
HUEMIXER "$far_hills,26,10,24"
for ((x = 214; x < 320; x++)); do
  h=$(((x - 214) * 22 / 105 + ((x * 7) % 23 < 11 ? (x * 7) % 23 : 22 - (x * 7) % 23) / 3))
  RULEPLOT "$x,$horizon,$x,$((horizon - h - 2)),$far_hills"
done
for ((x = 0; x < 104; x++)); do
  peak=$((x < 40 ? 34 - (40 - x) * 14 / 40 : 34 - (x - 40) * 34 / 64))
  bump=$(((x * 13) % 17 < 9 ? (x * 13) % 17 : 16 - (x * 13) % 17))
  RULEPLOT "$x,$horizon,$x,$((horizon - peak - bump / 3 - 1)),$dark"
done

step "sea"
ramp 128 16  30 12 22  14 6 20  4 3 12  1 1 6
for ((y = horizon; y < 200; y++)); do
  RULEPLOT "0,$y,319,$y,$((128 + (y - horizon) * 16 / 72))"
  DOT_PLOT "319,$y,$((128 + (y - horizon) * 16 / 72))"
done
# Waves: short dashes of the sky's light, longer as they come nearer.
for ((y = horizon + 2; y < 200; y += 2)); do
  near=$((y - horizon))
  for ((n = 0; n < 5; n++)); do
    random 320; x=$r
    random $((near / 4 + 3)); length=$((r + near / 6 + 2))
    random 4; colour=$((72 + near / 5 + r * 4))
    [ "$colour" -gt 120 ] && colour=120
    end=$((x + length > 319 ? 319 : x + length))
    RULEPLOT "$x,$y,$end,$y,$colour"
  done
done
# The sun's path: bright dashes under the sun, narrowing towards the viewer.
for ((y = horizon + 1; y < 200; y++)); do
  near=$((y - horizon))
  random 3; [ "$r" -eq 0 ] && continue
  random 9; half=$((32 - near * 26 / 72 + r))
  random 7; shift_x=$((r - 3))
  colour=$((190 - near * 26 / 72))
  RULEPLOT "$((160 - half + shift_x)),$y,$((160 + half + shift_x)),$y,$colour"
done

step "boat and birds"
# Hull, mast and two sails of a boat on the sun's path.
for ((k = 0; k < 4; k++)); do
  RULEPLOT "$((228 + k)),$((152 + k)),$((262 - k)),$((152 + k)),$dark"
done
RULEPLOT "244,152,244,118,$dark"
for ((k = 0; k < 30; k++)); do
  RULEPLOT "$((243 - k * 14 / 30)),$((120 + k)),243,$((120 + k)),$dark"
  RULEPLOT "245,$((121 + k)),$((246 + k * 11 / 30)),$((121 + k)),$dark"
done
for bird in 96,54 108,46 124,58 201,36; do
  x=${bird%,*} y=${bird#*,}
  RULEPLOT "$((x - 5)),$((y - 3)),$x,$y,$dark"
  RULEPLOT "$x,$y,$((x + 6)),$((y - 4)),$dark"
done

finish
