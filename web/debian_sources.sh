#!/usr/bin/env bash
# Fetches and unpacks the Debian source packages of zlib, libspng and
# giflib, at the versions the host build links, into DIR, so that the web
# build compiles the very encoders that MODE13 png and MODE13 run --record
# use:
#   bash web/debian_sources.sh DIR
# zlib and libspng the page needs: without them this fails. Without
# giflib's source the page only records no GIF: this then writes why into
# DIR/giflib.left-out (one line) and succeeds.
# apt-get works on a private copy of the machine's package sources (turned
# into deb-src entries) and a private state, so the machine's own apt
# setup is left as it is. Fetches only what DIR lacks at the host's
# version (DIR/NAME.version).
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
# Each source package and the binary package the host links.
declare -A linked=([zlib]=zlib1g [libspng]=libspng0 [giflib]=libgif7)
declare -A version
wanted=()
for name in zlib libspng giflib; do
  version[$name]=$(dpkg-query -W -f='${source:Version}' "${linked[$name]}" 2>/dev/null || true)
  [ -d "$name" ] && [ -n "${version[$name]}" ] && [ "$(cat "$name.version" 2>/dev/null)" = "${version[$name]}" ] ||
    wanted+=("$name")
done
[ ${#wanted[@]} -eq 0 ] && exit 0

# A package that cannot be had: fatal unless it is giflib.
give_up() {
  if [ "$1" = giflib ]; then
    rm -rf giflib giflib.version
    echo "$2" >giflib.left-out
    echo "web build: $2" >&2
    return 0
  fi
  [ -n "${state:-}" ] && [ -f "$state/log" ] && cat "$state/log" >&2
  echo "web build: $2" >&2
  exit 1
}

state=$(mktemp -d "$PWD/apt.XXXXXX")
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$file" >"$state/parts/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^deb[[:space:]]/deb-src /p' "$file" >"$state/parts/$(basename "$file" .list).list"
done
apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts"
  -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o APT::Sandbox::User=root)
if ! "${apt[@]}" update >"$state/log" 2>&1; then
  for name in "${wanted[@]}"; do give_up "$name" "the package mirror's source index could not be fetched; build again with the network to it"; done
  exit 0
fi
# The version the host links, or, where the mirror no longer holds its
# source (a security update whose source sits elsewhere, say), another
# version of it that the mirror's index lists, those of the same upstream
# release first: the tests compare the page's PNG and animation bytes with
# the host's, so a difference would show.
cache=(apt-cache -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts"
  -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache")
fetch() {
  "${apt[@]}" source "$1=$2" >>"$state/log" 2>&1 && return 0
  local upstream=${2#*:} other
  upstream=${upstream%-*}
  for other in $("${cache[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    awk -v up="$upstream" '{ v = $0; sub(/^[0-9]+:/, "", v); sub(/-[^-]*$/, "", v); print (v == up ? 0 : 1), $0 }' |
    sort -s -k1,1n | cut -d' ' -f2); do
    [ "$other" = "$2" ] && continue
    if "${apt[@]}" source "$1=$other" >>"$state/log" 2>&1; then
      echo "web build: no source of $1 $2 on the mirror; took $other" >&2
      return 0
    fi
  done
  return 1
}
for name in "${wanted[@]}"; do
  rm -rf "$name" "$name"-* "$name.version" "$name.left-out"
  if [ -z "${version[$name]}" ]; then
    give_up "$name" "the host has no ${linked[$name]} installed, so there is no version of $name to match"
  elif fetch "$name" "${version[$name]}"; then
    mv "$name"-*/ "$name"
    echo "${version[$name]}" >"$name.version"
  else
    give_up "$name" "no source of $name ${version[$name]} (nor another of its versions) on the package mirror"
  fi
  rm -f ./*.dsc ./*.tar.* ./*.diff.gz
done
