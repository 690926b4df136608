# Sourced by the example scripts: reads their options, finds the kit's
# programs, starts a fresh adapter and writes the finished picture as PNG.
#
#   bash examples/NAME.sh [--out DIR] [--adapter FILE]
#
# The picture is drawn into DIR/NAME.adapter (DIR is demo-output/ in the
# kit by default), never into the adapter that the tools use otherwise;
# --adapter FILE draws into FILE instead, for example one that
# `MODE13 view --adapter FILE` shows meanwhile. FILE is reset first.
set -euo pipefail

example_name=$(basename "$0" .sh)
kit_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir=$kit_dir/demo-output
adapter_file=

while [ $# -gt 0 ]; do
  case $1 in
    --out) out_dir=${2:?--out needs a directory}; shift 2 ;;
    --out=*) out_dir=${1#--out=}; shift ;;
    --adapter) adapter_file=${2:?--adapter needs a file}; shift 2 ;;
    --adapter=*) adapter_file=${1#--adapter=}; shift ;;
    -h|--help)
      echo "usage: bash examples/$example_name.sh [--out DIR] [--adapter FILE]"
      echo "Draws the $example_name picture into a fresh adapter in DIR (default demo-output/)"
      echo "or into FILE, and writes DIR/$example_name.png."
      exit 0 ;;
    *) echo "$example_name: unknown argument $1; try --help" >&2; exit 2 ;;
  esac
done

# The programs: from PATH, else from the kit's build.
if ! command -v RULEPLOT >/dev/null && [ -x "$kit_dir/build/bin/RULEPLOT" ]; then
  PATH=$kit_dir/build/bin:$PATH
fi
for program in DOT_PLOT RULEPLOT RINGPLOT ORBSHADE HUEMIXER MODE13; do
  command -v "$program" >/dev/null || {
    echo "$example_name: $program not found; build the kit first (bash scripts/demo.sh does)" >&2
    exit 1
  }
done

mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
export MODE13_ADAPTER=${adapter_file:-$out_dir/$example_name.adapter}
MODE13 init

# step TEXT: says what is being drawn now.
step() { echo "$example_name: $*" >&2; }

# finish: writes the picture in 4:3 as DIR/NAME.png and says where it is.
finish() {
  local png=$out_dir/$example_name.png
  MODE13 png "$png" --aspect
  echo "Wrote $png"
  echo "(the adapter is $MODE13_ADAPTER: MODE13 view --adapter $MODE13_ADAPTER shows it live)"
}
