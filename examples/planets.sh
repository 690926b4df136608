#!/usr/bin/env bash
# Planets in the light of a far sun: each planet is a stack of shaded balls
# (ORBSHADE), every smaller one brighter and nearer the light, so that the
# balls look lit from the upper left; a glow of rings (RINGPLOT) round the
# big one, a starfield (DOT_PLOT) and the sun's rays (RULEPLOT).
. "$(dirname "$0")/lib.sh"

seed=77
random() {
  seed=$(((seed * 1103515245 + 12345) & 0x7fffffff))
  r=$(((seed >> 16) % $1))
}

# shades FIRST COUNT R G B R G B: COUNT entries from the dark colour to the
# light one (6-bit red, green, blue).
shades() {
  local first=$1 count=$2 i
  for ((i = 0; i < count; i++)); do
    HUEMIXER "$((first + i)),$(($3 + ($6 - $3) * i / (count - 1))),$(($4 + ($7 - $4) * i / (count - 1))),$(($5 + ($8 - $5) * i / (count - 1)))"
  done
}

# planet X Y RADIUS FIRST COUNT: COUNT balls from the planet's full size
# down to a small bright spot towards the upper left, in entries FIRST
# (dark rim) to FIRST+COUNT-1 (the lit spot).
planet() {
  local x=$1 y=$2 radius=$3 first=$4 count=$5 k
  for ((k = 0; k < count; k++)); do
    local size=$((radius - radius * k * 5 / (count * 6)))
    local dx=$(((radius - size) * 5 / 8)) dy=$(((radius - size) * 3 / 4))
    ORBSHADE "$((x - dx)),$((y - dy)),$((size + 1)),$((first + k)),0"
  done
}

step "stars"
for ((n = 0; n < 120; n++)); do
  random 320; x=$r
  random 200; y=$r
  random 6; colour=$((r == 0 ? 15 : r < 3 ? 7 : 8))
  DOT_PLOT "$x,$y,$colour"
done

step "sun's rays"
HUEMIXER 100,12,9,4
HUEMIXER 101,24,18,8
for ((n = 1; n < 8; n++)); do
  RULEPLOT "0,0,$((n * 40)),199,100"
  RULEPLOT "0,0,319,$((n * 25)),100"
done
RULEPLOT "0,0,319,199,101"

step "glow"
HUEMIXER 110,22,38,58
HUEMIXER 111,12,22,42
HUEMIXER 112,6,11,26
RINGPLOT "190,118,83,110"
RINGPLOT "190,118,87,111"
RINGPLOT "190,118,92,112"

step "planets"
shades 120 24  2 4 14  30 52 63
planet 190 118 80 120 24
shades 150 16  14 4 2  63 40 18
planet 58 150 30 150 16
shades 170 12  10 8 10  52 50 46
planet 292 36 16 170 12
shades 190 8  6 10 4  40 56 30
planet 72 54 7 190 8

finish
