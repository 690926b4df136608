# Sourced by the example scripts: reads their options, finds the kit's
# programs, starts a fresh adapter and writes the finished picture as PNG.
#
#   bash examples/NAME.sh [--out DIR] [--adapter FILE]
#   bash examples/NAME.sh --record FILE [RECORDING OPTIONS] [--out DIR] [--adapter FILE]
#   bash examples/NAME.sh --dos FILE.BAT
#
# The picture is drawn into DIR/NAME.adapter (DIR is demo-output/ in the
# kit by default, or in the current directory for an installed copy),
# never into the adapter that the tools use otherwise; --adapter FILE draws
# into FILE instead, for example one that `MODE13 view --adapter FILE`
# shows meanwhile. FILE is reset first.
#
# --dos FILE.BAT draws nothing: every call of a program becomes a line of
# the DOS batch file FILE.BAT, which draws the same picture on DOS. The
# build makes the DOS twins of the examples this way, so the two cannot
# drift apart.
#
# --record FILE also writes the drawing as it is made into FILE, an
# animated GIF (FILE.gif) or PNG (FILE.png): the calls become the DOS batch
# file of --dos, which MODE13 run --record FILE runs. --every N, --delay MS,
# --hold MS, --scale N and --aspect go to MODE13 run with it.
set -euo pipefail

example_name=$(basename "$0" .sh)
kit_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# In a checkout the pictures go beside the kit; an installed copy's folder
# is not the user's to write, so there they go into the current directory.
# The usage names the script as the user finds it: examples/NAME.sh in the
# kit, the installed copy's whole path elsewhere.
if [ -f "$kit_dir/CMakeLists.txt" ]; then
  out_dir=$kit_dir/demo-output
  script=examples/$example_name.sh
else
  out_dir=${PWD%/}/demo-output
  script=$kit_dir/examples/$example_name.sh
fi
adapter_file=
dos_batch=
record_file=
record_options=()

usage() {
  echo "usage: bash $script [--out DIR] [--adapter FILE]"
  echo "       bash $script --record FILE [--every N] [--delay MS] [--hold MS] [--scale N] [--aspect] [--out DIR] [--adapter FILE]"
  echo "       bash $script --dos FILE.BAT"
}
# value_of OPTION VALUE: VALUE, which an option must have.
value_of() {
  [ -n "$2" ] || { echo "$example_name: $1 needs a value" >&2; usage >&2; exit 2; }
  printf '%s\n' "$2"
}
while [ $# -gt 0 ]; do
  case $1 in
    --out | --adapter | --dos | --record)
      value=$(value_of "$1" "${2-}")
      case $1 in
        --out) out_dir=$value ;; --adapter) adapter_file=$value ;; --dos) dos_batch=$value ;; --record) record_file=$value ;;
      esac
      shift 2 ;;
    --every | --delay | --hold | --scale)
      record_options+=("$1" "$(value_of "$1" "${2-}")")
      shift 2 ;;
    --aspect) record_options+=("$1"); shift ;;
    --record=*) record_file=$(value_of --record "${1#--record=}"); shift ;;
    --out=*) out_dir=$(value_of --out "${1#--out=}"); shift ;;
    --adapter=*) adapter_file=$(value_of --adapter "${1#--adapter=}"); shift ;;
    --dos=*) dos_batch=$(value_of --dos "${1#--dos=}"); shift ;;
    -h|--help)
      usage
      echo "Draws the $example_name picture into a fresh adapter in DIR (default demo-output/)"
      echo "or into FILE, and writes DIR/$example_name.png; or writes the DOS batch file"
      echo "FILE.BAT that draws it on DOS and saves it as FILE.M13. --record FILE also"
      echo "writes the drawing as it is made into FILE, an animated GIF or PNG."
      exit 0 ;;
    *) echo "$example_name: unknown argument $1; try --help" >&2; exit 2 ;;
  esac
done
if [ ${#record_options[@]} -gt 0 ] && [ -z "$record_file" ]; then
  echo "$example_name: ${record_options[0]} goes with --record FILE" >&2; exit 2
fi
if [ -n "$record_file" ] && [ -n "$dos_batch" ]; then
  echo "$example_name: --record and --dos do not go together" >&2; exit 2
fi
# find_programs: the programs, from PATH, else from the kit's build.
find_programs() {
  if ! command -v RULEPLOT >/dev/null && [ -x "$kit_dir/build/bin/RULEPLOT" ]; then
    PATH=$kit_dir/build/bin:$PATH
  fi
  for program in DOT_PLOT RULEPLOT RINGPLOT ORBSHADE HUEMIXER MODE13; do
    command -v "$program" >/dev/null && continue
    if [ -f "$kit_dir/CMakeLists.txt" ]; then
      echo "$example_name: $program not found; build the kit first (bash scripts/demo.sh does)" >&2
    else
      echo "$example_name: $program not found; install the MODE13 kit, or put the bin/ folder of its installation on PATH" >&2
    fi
    exit 1
  done
}

# make_out_dir: the folder of the picture, made where it is missing.
make_out_dir() {
  if ! mkdir -p "$out_dir" 2>/dev/null || [ ! -w "$out_dir" ]; then
    echo "$example_name: cannot make the picture in $out_dir; pass --out DIR, a folder you may write" >&2
    usage >&2
    exit 1
  fi
  out_dir=$(cd "$out_dir" && pwd)
}

# --record: the calls are written as the DOS batch file RUN.BAT in a
# folder of its own, which finish runs with MODE13 run --record into a
# fresh adapter, as the drawing would be.
if [ -n "$record_file" ]; then
  find_programs
  case $record_file in /*) ;; *) record_file=$PWD/$record_file ;; esac
  make_out_dir
  case $adapter_file in '' | /*) ;; *) adapter_file=$PWD/$adapter_file ;; esac
  export MODE13_ADAPTER=${adapter_file:-$out_dir/$example_name.adapter}
  command MODE13 init
  record_dir=$(mktemp -d)
  trap 'rm -rf "$record_dir"' EXIT
  dos_batch=$record_dir/RUN.BAT
  # record_batch: runs RUN.BAT, writing FILE, then the picture as ever.
  record_batch() {
    (cd "$record_dir" && command MODE13 run --record "$record_file" "${record_options[@]}" RUN.BAT NOWAIT >/dev/null)
    echo "Wrote $record_file"
    local png=$out_dir/$example_name.png
    command MODE13 png "$png" --aspect
    echo "Wrote $png"
  }
fi

# --dos: every call becomes a line of the batch file (CR LF line ends). On
# DOS it sets mode 13h, makes the calls, saves the picture with VGASAVE as
# FILE.M13, waits for a key without a word (so that no prompt is written
# into the picture) and returns to the text screen; FILE NOWAIT (or
# nowait: DOS compares strings case by case) skips the wait. FILE.BAT
# appears whole or not at all.
if [ -n "$dos_batch" ]; then
  batch_name=$(basename "$dos_batch")
  batch_stem=${batch_name%.BAT}
  if [ "$batch_stem.BAT" != "$batch_name" ] || ! [[ $batch_stem =~ ^[A-Z0-9_]{1,8}$ ]]; then
    echo "$example_name: --dos needs a DOS file name such as DEMO.BAT (8.3, capitals), not $batch_name" >&2
    exit 2
  fi
  batch_partial=$dos_batch.partial
  [ -n "$record_file" ] || trap 'rm -f "$batch_partial"' EXIT
  exec 3>"$batch_partial"

  # dos_line TEXT...: one line of the batch file. The calls carry numbers
  # and commas; a character that DOS would read as redirection, a pipe or a
  # variable is a fault of the script.
  dos_line() {
    case $* in
      *[\<\>\|%\"]*) echo "$example_name: cannot write \"$*\" into a DOS batch file" >&2; exit 1 ;;
    esac
    printf '%s\r\n' "$*" >&3
  }

  for program in DOT_PLOT RULEPLOT RINGPLOT ORBSHADE HUEMIXER; do
    eval "$program() { dos_line $program \"\$*\"; }"
  done
  # A fresh picture is the mode set; nothing else of the host's MODE13 has
  # a DOS twin.
  MODE13() {
    case $* in
      "" | init) dos_line MODE13 ;;
      *) echo "$example_name: MODE13 $* cannot be a line of a DOS batch file" >&2; exit 1 ;;
    esac
  }
  step() { dos_line "REM $*"; }

  finish() {
    dos_line "VGASAVE $batch_stem.M13"
    printf '%s\r\n' 'IF NOT "%1"=="NOWAIT" IF NOT "%1"=="nowait" PAUSE >NUL' >&3
    dos_line "MODE13 3"
    exec 3>&-
    mv "$batch_partial" "$dos_batch"
    if [ -n "$record_file" ]; then record_batch; fi
  }

  dos_line "@ECHO OFF"
  dos_line "REM $batch_name: drawn with the MODE13 kit and saved as $batch_stem.M13; a key"
  dos_line "REM then returns to the text screen ($batch_stem NOWAIT does not wait)."
  dos_line "REM Generated from examples/$example_name.sh, which draws the same on the host:"
  sed -n '2,/^[^#]/s/^# \{0,1\}\(.*\)/\1/p' "$0" | while IFS= read -r comment; do dos_line "REM $comment"; done
  MODE13 init
  return 0
fi

find_programs
make_out_dir
case $adapter_file in '' | /*) ;; *) adapter_file=$PWD/$adapter_file ;; esac
export MODE13_ADAPTER=${adapter_file:-$out_dir/$example_name.adapter}
MODE13 init

# step TEXT: says what is being drawn now.
step() { echo "$example_name: $*" >&2; }

# quoted TEXT: TEXT in single quotes, as a shell reads it back.
quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# finish: writes the picture in 4:3 as DIR/NAME.png and says where it is,
# and how to see the adapter: in a window where MODE13 has one, else in
# the terminal.
finish() {
  local png=$out_dir/$example_name.png mode13 adapter
  MODE13 png "$png" --aspect
  echo "Wrote $png"
  mode13=$(command -v MODE13)
  adapter=$(quoted "$MODE13_ADAPTER")
  case $(MODE13 view --help) in
    *"Not built in"*) echo "See the adapter in the terminal: $(quoted "$mode13") show --adapter $adapter" ;;
    *) echo "Watch the adapter live: $(quoted "$mode13") view --adapter $adapter" ;;
  esac
}
