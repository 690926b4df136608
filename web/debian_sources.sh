#!/usr/bin/env bash
# Fetches and unpacks the Debian source packages of zlib and libspng, at the
# versions the host build links, into DIR, so that the web build compiles the
# very PNG encoder that MODE13 png uses:
#   bash web/debian_sources.sh DIR
# apt-get works on a private copy of the machine's package sources (turned
# into deb-src entries) and a private state, so the machine's own apt
# setup is left as it is. Does nothing when DIR holds them already.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
version_of() { dpkg-query -W -f='${source:Version}' "$1"; }
zlib_version=$(version_of zlib1g)
spng_version=$(version_of libspng0)
stamp="zlib=$zlib_version libspng=$spng_version"
[ -f unpacked.stamp ] && [ "$(cat unpacked.stamp)" = "$stamp" ] && exit 0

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
"${apt[@]}" update >"$state/log" 2>&1 || { cat "$state/log" >&2; exit 1; }
rm -rf zlib zlib-* libspng libspng-*
# The version the host links, or, where the mirror no longer holds its
# source (a security update whose source sits elsewhere, say), another
# version of it that the mirror's index lists, those of the same upstream
# release first: the tests compare the page's PNG bytes with MODE13 png's,
# so a difference would show.
cache=(apt-cache -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts"
  -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache")
fetch() {
  "${apt[@]}" source "$1=$2" >>"$state/log" 2>&1 && return 0
  local upstream=${2#*:} version
  upstream=${upstream%-*}
  for version in $("${cache[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    awk -v up="$upstream" '{ v = $0; sub(/^[0-9]+:/, "", v); sub(/-[^-]*$/, "", v); print (v == up ? 0 : 1), $0 }' |
    sort -s -k1,1n | cut -d' ' -f2); do
    [ "$version" = "$2" ] && continue
    if "${apt[@]}" source "$1=$version" >>"$state/log" 2>&1; then
      echo "web build: no source of $1 $2 on the mirror; took $version" >&2
      return 0
    fi
  done
  cat "$state/log" >&2
  return 1
}
fetch zlib "$zlib_version"
fetch libspng "$spng_version"
rm -f ./*.dsc ./*.tar.* ./*.diff.gz
mv zlib-*/ zlib
mv libspng-*/ libspng
echo "$stamp" >unpacked.stamp
