#!/usr/bin/env bash
# Tries the README's commands on a fresh machine: builds a minimal Debian
# root with debootstrap (from this machine's own apt sources), clones the
# checkout's HEAD into it and runs, in order, as root and then as an
# ordinary user, the demo, the tests, the install, the Debian package and
# the DOS package; first of all, that an ordinary user is told every
# missing package in one message; last, the build and the tests with no
# network at all, which leave out what needs it and say so. Prints one line
# per step: the time, how long it took, ok or FAILED, who ran what. A
# failed step's log ends up below its line.
#
#   bash scripts/fresh-machine.sh [DIR]
#
# Needs root and the network to the package mirror, and takes some
# minutes. Everything it writes is in one folder of its own: DIR, which
# must not exist yet (its parent must) and is kept, or without DIR a new
# folder under /var/tmp, removed at the end unless a step failed. In it,
# root/ is the machine and logs/ the steps' logs, outside the machine's
# reach. Every command in the machine runs in a PID namespace of its own,
# with /proc/sys read-only, so that root inside can neither signal the
# host's processes nor change its kernel's settings. Not part of the test
# command; .ci/run runs it when MODE13_FRESH_MACHINE=1.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: run it as root: debootstrap and chroot need root" >&2
  exit 2
fi
# The mounts inside the new root (sys, devpts, ...) belong to a mount
# namespace of this script's own: they vanish with it, however it ends.
if [ -z "${MODE13_FRESH_NAMESPACE:-}" ]; then
  MODE13_FRESH_NAMESPACE=1 exec unshare --mount --propagation private "$BASH" "$0" "$@"
fi

kit=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 1 ] || [[ ${1-} == -* ]]; then
  echo "usage: bash scripts/fresh-machine.sh [DIR]" >&2
  exit 2
fi
if [ $# -eq 1 ] && { [ -e "$1" ] || [ -L "$1" ]; }; then
  echo "fresh-machine: $1 exists already; name a new folder" >&2
  exit 2
fi
. "$kit/scripts/require.sh"
# iproute2 for the loopback of the step without network.
require_packages debootstrap git iproute2
user=kit

# The mirror and suite: this machine's own, the first apt source of its
# release (VERSION_CODENAME in /etc/os-release), one-line or deb822.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || { echo "fresh-machine: /etc/os-release names no release (VERSION_CODENAME)" >&2; exit 1; }
apt_sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && apt_sources+=("$file")
done
mirror=
for file in "${apt_sources[@]}"; do
  case $file in
    *.sources)  # deb822: paragraphs of "Field: value" lines
      mirror=$(awk -v suite="$suite" -v RS= '
        {
          types = ""; uri = ""; suites = ""; enabled = "yes"
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            split(lines[i], word, /[ \t]+/)
            if (word[1] == "Types:") types = " " lines[i] " "
            if (word[1] == "URIs:") uri = word[2]
            if (word[1] == "Suites:") suites = " " lines[i] " "
            if (word[1] == "Enabled:") enabled = word[2]
          }
          if (index(types, " deb ") && index(suites, " " suite " ") && enabled != "no") { print uri; exit }
        }' "$file") ;;
    *)  # one line a source: deb [options] URI SUITE COMPONENT...
      mirror=$(sed -E 's/\[[^]]*\]//' "$file" | awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }') ;;
  esac
  [ -z "$mirror" ] || break
done
[ -n "$mirror" ] || { echo "fresh-machine: no apt source of $suite in ${apt_sources[*]}" >&2; exit 1; }

# The folder, made new (mkdir and mktemp refuse a name that exists, a
# planted link included) and private: the machine's setuid programs are
# out of the host's users' reach. No file is written over from here on
# (noclobber): each log is a new file in it.
if [ $# -eq 1 ]; then
  mkdir -m 0700 -- "$1" || exit 2
  work=$(cd "$1" && pwd)
  keep=1
else
  work=$(mktemp -d /var/tmp/mode13-fresh.XXXXXX)
  keep=
fi
set -C
root=$work/root
logs=$work/logs

failed=0
# Unmounts what is mounted in the folder, then removes it, or where it is
# kept, what of it is still empty.
finish() {
  local mounted
  mounted=$(awk -v work="$work" 'index($5, work "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  [ -z "$mounted" ] || umount $mounted
  [ -z "$(awk -v work="$work" 'index($5, work "/") == 1' /proc/self/mountinfo)" ] || return 0
  if [ -z "$keep" ]; then
    rm -rf "$work"
  else
    rmdir "$logs" "$root" "$work" 2>/dev/null || true
  fi
}
trap finish EXIT
mkdir -m 0755 "$root"  # the machine's /, which its users must reach
mkdir -m 0700 "$logs"

# contained [--offline] COMMAND...: runs COMMAND (a chroot into the
# machine) in a PID namespace and a mount namespace of its own, with the
# machine's own /proc, its /proc/sys and /proc/sysrq-trigger read-only;
# whatever it leaves running ends with it. --offline: in a network
# namespace too, with nothing but the loopback.
contained() {
  local offline=
  if [ "$1" = --offline ]; then
    offline=1
    shift
  fi
  unshare --pid --fork --kill-child --mount ${offline:+--net} "$BASH" -c '
    set -e
    root=$1 offline=$2
    shift 2
    mount -t proc proc "$root/proc"
    for file in sys sysrq-trigger; do
      [ -e "$root/proc/$file" ] || continue
      mount --bind "$root/proc/$file" "$root/proc/$file"
      mount -o remount,bind,ro "$root/proc/$file"
    done
    [ -z "$offline" ] || ip link set lo up
    # A child, not exec: this shell is the namespace'"'"'s first process,
    # which reaps whatever is orphaned inside.
    "$@"
    exit $?' contained "$root" "$offline" "$@"
}

# step WHO EXPECT COMMAND [--offline]: runs COMMAND with bash in the fresh
# machine as WHO (root or the user), in their clone of the kit, and prints
# its line. EXPECT is "ok" for a command that must succeed or "fails" for
# one that must end with status 1. The command's output goes to a log; a
# failed step shows its end. --offline: with no network.
step_number=0
extra_authorities=/etc/ssl/host-extra-authorities.crt

# line TIME RESULT WHO TEXT: one step's line.
line() { printf '%s %8s  %-6s  %-4s  %s\n' "$(date -u +%H:%M:%S)" "$@"; }

step() {
  local who=$1 expect=$2 command=$3 offline=${4-} home status result started log extra_env=()
  [ -f "$root$extra_authorities" ] && extra_env=(NODE_EXTRA_CA_CERTS="$extra_authorities")
  step_number=$((step_number + 1))
  log=$logs/$(printf '%02d' "$step_number").log
  if [ "$who" = root ]; then home=/root; else home=/home/$who; fi
  started=$(date +%s.%N)
  status=0
  # As many processors as the machine lends one job here: eight.
  contained $offline taskset -c 0-"$(($(nproc) < 8 ? $(nproc) - 1 : 7))" \
    chroot --userspec="$who:$who" "$root" /usr/bin/env -i HOME="$home" USER="$who" LOGNAME="$who" \
    PATH="$home/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin" LANG=C.UTF-8 TERM=dumb \
    "${extra_env[@]}" \
    /bin/bash -c "cd ~/mode13-kit && $command" >"$log" 2>&1 </dev/null || status=$?
  if { [ "$expect" = ok ] && [ "$status" -eq 0 ]; } || { [ "$expect" = fails ] && [ "$status" -eq 1 ]; }; then
    result=ok
  else
    result=FAILED
    failed=1
  fi
  line "$(awk -v now="$(date +%s.%N)" -v started="$started" 'BEGIN { printf "%.1fs", now - started }')" \
    "$result" "$who" "$command$([ "$expect" = ok ] || echo " (must stop with status 1)")${offline:+ (no network)}"
  if [ "$result" = FAILED ]; then
    echo "      status $status; the end of its log:"
    tail -n 30 "$log" | sed 's/^/      | /'
  fi
  return 0
}

# show_lines PATTERN: the lines of the last step's log that match.
show_lines() { grep -E "$1" "$logs/$(printf '%02d' "$step_number").log" | sed 's/^/      > /' || true; }

# show_left_out: the test command's summary in the last step's log: what
# it installed, its count of tests and what it left out, one line each.
show_left_out() {
  local log
  log=$logs/$(printf '%02d' "$step_number").log
  { grep -E '(tests passed|tests failed|Installing)' "$log" || true; sed -n '/^\(Left out of this build:\|Skipped, \)/,$p' "$log"; } |
    sed 's/^/      > /'
}

# host_step TEXT COMMAND...: a step done from outside, with its line; the
# script ends when it fails, after the end of its log.
host_step_number=0
host_step() {
  local text=$1 started status=0 log
  shift
  host_step_number=$((host_step_number + 1))
  log=$logs/host-$host_step_number.log
  started=$(date +%s)
  # Not in a test (as `|| status=$?` would be), where set -e would not
  # stop COMMAND at its first failure.
  set +e
  (set -e && "$@") >"$log" 2>&1
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    line "$(($(date +%s) - started)).0s" ok host "$text"
  else
    line "$(($(date +%s) - started)).0s" FAILED host "$text"
    tail -n 30 "$log" | sed 's/^/      | /'
    echo "fresh-machine: stopped"
    exit 1
  fi
}

# clean_checkout WHO: git status of WHO's clone, which must list nothing;
# run in the machine as WHO, as the clone's settings (a filter, a
# monitor) are theirs to choose.
clean_checkout() {
  local changed
  changed=$(contained chroot --userspec="$1:$1" "$root" /usr/bin/env -i HOME="$([ "$1" = root ] && echo /root || echo "/home/$1")" \
    PATH=/usr/bin:/bin /bin/bash -c 'cd ~/mode13-kit && git status --porcelain' 2>&1) || changed="git status failed: $changed"
  if [ -z "$changed" ]; then
    line - ok "$1" "git status: nothing changed or untracked in the checkout"
  else
    line - FAILED "$1" "git status: the checkout changed"
    printf '%s\n' "$changed" | sed 's/^/      | /'
    failed=1
  fi
}

# The machine: Debian's minimal base, the host's apt sources and their
# keys, a name server, the certificate authorities the host adds to its
# own for this network (a proxy's, say; node's npm takes them through
# NODE_EXTRA_CA_CERTS), and an ordinary user.
prepare() {
  # git, as whoever gets the kit has it; Debian's own maintainer scripts
  # run in a PID namespace too.
  unshare --pid --fork --kill-child --mount-proc debootstrap --variant=minbase --include=git "$suite" "$root" "$mirror"
  local file keyring
  rm -f "$root/etc/apt/sources.list"  # debootstrap's, which the host's replace
  for file in "${apt_sources[@]}"; do cp "$file" "$root$file"; done
  for keyring in $(awk '$1 == "Signed-By:" { print $2 } match($0, /signed-by=[^] ]+/) { print substr($0, RSTART + 10, RLENGTH - 10) }' "${apt_sources[@]}" | sort -u); do
    [ -e "$root$keyring" ] || { mkdir -p "$root$(dirname "$keyring")" && cp "$keyring" "$root$keyring"; }
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  local extra
  mkdir -p "$root$(dirname "$extra_authorities")"
  for extra in /usr/local/share/ca-certificates/*.crt; do
    [ -f "$extra" ] && cat "$extra" >>"$root$extra_authorities"
  done
  contained chroot "$root" useradd --create-home --shell /bin/bash "$user"
  [ -f "$root$extra_authorities" ] && chmod 0644 "$root$extra_authorities"
  return 0
}
clone() {
  git clone --quiet --no-hardlinks "$kit" "$root/root/mode13-kit"
  chmod 0700 "$root/root"
  git clone --quiet --no-hardlinks "$kit" "$root/home/$user/mode13-kit"
  contained chroot "$root" chown -R "$user:$user" "/home/$user/mode13-kit"
}
# The mounts every step shares; each mounts its own /proc (contained).
mounts() {
  mount -t sysfs -o ro sysfs "$root/sys"
  mkdir -p "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
}

echo "fresh-machine: Debian $suite from $mirror into $root; the kit at $(git -C "$kit" rev-parse --short HEAD)"
host_step "debootstrap --variant=minbase $suite $root $mirror; apt sources and user $user" prepare
host_step "git clone $kit into /root/mode13-kit and /home/$user/mode13-kit" clone
host_step "mount sys, devpts and shm" mounts

# Before anything is installed: an ordinary user is told all that is
# missing in one round.
step "$user" fails "bash scripts/test.sh"
show_lines '^(Missing|Install them)'

for who in root "$user"; do
  step "$who" ok "bash scripts/demo.sh"
  show_lines '^(Wrote|Watch|See) '
  step "$who" ok "bash scripts/test.sh"
  show_left_out
  if [ "$who" = root ]; then
    step "$who" ok "cmake --install build"
  else
    step "$who" ok "cmake --install build --prefix ~/.local"
  fi
  if [ "$who" = root ]; then prefix=/usr/local; else prefix='~/.local'; fi
  step "$who" ok "cd /tmp && bash $prefix/share/doc/mode13-kit/examples/sunset.sh --out /tmp/$who-installed"
  step "$who" ok "cpack -G DEB --config build/CPackConfig.cmake"
  if [ "$who" = root ]; then
    step "$who" ok "apt install -y ./build/mode13-kit_*.deb"
    step "$who" ok "MODE13 --version && man -w ORBSHADE"
    show_lines '^(MODE13 kit|/)'
  fi
  step "$who" ok "cmake --build build --target dos-package"
  clean_checkout "$who"
done

# With no network at all, once the packages are in: a new build folder,
# and no npm cache, builds and tests all but what needs the network, and
# says what it left out.
step root ok "MODE13_BUILD_DIR=build-offline npm_config_cache=/tmp/npm-offline bash scripts/test.sh" --offline
show_left_out
clean_checkout root

if [ "$failed" -eq 0 ]; then
  echo "fresh-machine: every step passed"
else
  echo "fresh-machine: a step FAILED (logs in $logs${keep:+, kept})"
  keep=1
fi
exit "$failed"
