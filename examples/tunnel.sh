#!/usr/bin/env bash
# A tunnel of rings: RINGPLOT draws 154 rings round one centre, their
# colours running through a rainbow of 32 hues at four brightnesses set
# with HUEMIXER, darker towards the middle; RULEPLOT draws the spokes and
# DOT_PLOT the light at the end.
. "$(dirname "$0")/lib.sh"

cx=160 cy=100

step "rainbow"
# Six edges of the colour wheel in 32 hues, at four brightnesses: entries
# 64 to 95 at a quarter, up to 160 to 191 at full.
stops=(63 0 0  63 63 0  0 63 0  0 63 63  0 0 63  63 0 63  63 0 0)
for ((i = 0; i < 32; i++)); do
  at=$((i * 6 * 100 / 32)) edge=$((at / 100)) part=$((at % 100))
  rgb=()
  for c in 0 1 2; do
    a=${stops[edge * 3 + c]} b=${stops[edge * 3 + 3 + c]}
    rgb+=($((a + (b - a) * part / 100)))
  done
  for level in 1 2 3 4; do
    HUEMIXER "$((32 + level * 32 + i)),$((rgb[0] * level / 4)),$((rgb[1] * level / 4)),$((rgb[2] * level / 4))"
  done
done

step "rings"
# Hues change faster towards the middle, as a tunnel's rings crowd in the
# distance, and the light fades there.
for ((radius = 156; radius >= 3; radius--)); do
  hue=$((2400 / (radius + 8) % 32))
  level=$((radius / 14 + 1)); [ "$level" -gt 4 ] && level=4
  RINGPLOT "$cx,$cy,$radius,$((32 + level * 32 + hue))"
done

step "spokes"
for ((x = 0; x < 320; x += 40)); do
  RULEPLOT "$cx,$cy,$x,0,0"
  RULEPLOT "$cx,$cy,$x,199,0"
done
for ((y = 25; y < 200; y += 50)); do
  RULEPLOT "$cx,$cy,0,$y,0"
  RULEPLOT "$cx,$cy,319,$y,0"
done

step "light"
HUEMIXER 200,63,63,63
for point in 160,100 159,100 161,100 160,99 160,101; do
  DOT_PLOT "$point,200"
done

finish
