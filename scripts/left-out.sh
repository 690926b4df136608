#!/usr/bin/env bash
# What a build and its test run left out, one line each, for the end of
# the test command:
#   bash scripts/left-out.sh BUILD
# the parts that BUILD's configure left out (BUILD/left-out.txt), the
# playground page where its build left it out (BUILD/web/left-out.txt), the
# page's GIF recording where giflib's source could not be fetched, and
# every test that ctest skipped with its reason, from the results that
# `ctest --output-junit test-results.xml` wrote into BUILD. Prints nothing when
# nothing was left out.
set -euo pipefail
build=$1

parts=()
if [ -s "$build/left-out.txt" ]; then
  mapfile -t parts <"$build/left-out.txt"
fi
# The page left out while building, unless configure left it out already.
if [ -s "$build/web/left-out.txt" ] && ! grep -q '^the playground page:' "$build/left-out.txt" 2>/dev/null; then
  parts+=("the playground page: $(head -n 1 "$build/web/left-out.txt")")
fi
# The page's GIF recording, where giflib's source could not be had.
if [ -s "$build/web/debian-sources/giflib.left-out" ] && [ ! -s "$build/web/left-out.txt" ]; then
  parts+=("the page's GIF recording: $(head -n 1 "$build/web/debian-sources/giflib.left-out")")
fi
if [ ${#parts[@]} -gt 0 ]; then
  echo "Left out of this build:"
  printf '  %s\n' "${parts[@]}"
fi

# A skipped test's reason is what it said: googletest's message after
# "FILE:LINE: Skipped", or a script's "SKIP: ..." line.
[ -f "$build/test-results.xml" ] || exit 0
awk '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    skipped = 0; reason = ""; reading = 0
    next
  }
  /<skipped / { skipped = 1 }
  /<\/testcase>/ {
    # A message that passes on the words of a script (SKIP: ...) says them once.
    sub(/^SKIP: /, "", reason); sub(/[ \t]+$/, "", reason)
    if (skipped) lines[++count] = "  " unescape(name) ": " (reason == "" ? "skipped" : unescape(reason))
    next
  }
  reading && /^\[  SKIPPED \]/ { reading = 0 }
  reading { reason = reason (reason == "" ? "" : " ") $0; next }
  reason == "" && /: Skipped$/ { reading = 1; next }
  reason == "" && /SKIP: / { reason = $0; sub(/.*SKIP: /, "", reason) }
  END {
    if (count == 0) exit
    print "Skipped, " count (count == 1 ? " test:" : " tests:")
    for (i = 1; i <= count; i++) print lines[i]
  }' "$build/test-results.xml"
